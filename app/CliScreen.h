#pragma once
// Standard error of the command line: its lines and, on a terminal, a live
// area under them (the running songs, the run's pause, the total) that is
// redrawn in place. A line printed while the area shows takes the area away
// first; the next drawing brings it back under the line.
#include <QString>
#include <QStringList>

#include <cstdio>

class QUrl;

// The columns a terminal gives AText: East Asian wide characters take two.
int TextColumns(const QString& AText);
// AText cut to at most AColumns columns, "…" marking a cut.
QString CutToColumns(const QString& AText, int AColumns);
// AUrl as --verbose shows it: without user or password, the values of the
// query items that carry a secret (a token, a signature, a key, a session, a
// cookie) or name the user or the device (mid, dfid, userid) replaced by
// "***", as in the answers kept for a report.
QString MaskedAddress(const QUrl& AUrl);

// The live area for a terminal of AColumns x ARows: the song lines, the
// pause line (when not empty), the total last. Never more than ARows - 1
// lines (the row left over keeps the line above in sight); songs that find
// no row are counted on the last song line. Every line is cut one column
// short of the width, so that none wraps.
QStringList FitArea(const QStringList& ASongs, const QString& APause, const QString& ATotal, int AColumns, int ARows);

class TCliScreen {
public:
    // ALive: AOut is a terminal that takes the area (the caller has asked
    // for one); otherwise Draw does nothing.
    TCliScreen(std::FILE* AOut, bool ALive);
    TCliScreen(const TCliScreen&) = delete;
    TCliScreen& operator=(const TCliScreen&) = delete;
    bool Live() const { return FLive; }
    // One line (its end is added) above the area, in the interface's
    // language (a message made below app/ is translated here).
    void Line(const QString& AText);
    // The area becomes ALines (FitArea's), in place of what it showed.
    void Draw(const QStringList& ALines);
    // Takes the area away.
    void Clear();
    // The terminal's size (80 x 24 when it does not tell).
    static void Size(int& AColumns, int& ARows);

private:
    QString Erase();
    std::FILE* FOut;
    bool FLive;
    int FShown = 0; // lines of the area on the screen, the cursor at the end of its last
};
