/*
 * Measures and cuts text by terminal columns, lays out the live area and writes it with ANSI
 * escapes. FitArea turns songs, pause and total into lines that fit, Draw puts such lines on the
 * stream, and Line or Clear takes them away again. The three writers all start with Erase, which
 * works from FShown, the count of area lines now showing. It relies on the cursor resting at the
 * end of the last one, so other output to the same terminal in between would make it erase the
 * wrong rows.
 */
#include "app/CliScreen.h"

#include "app/Translation.h"
#include "platform/Masking.h"

#include "platform/OsCalls.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

int CharColumns(char32_t AChar) {
    const bool wide = (AChar >= 0x1100 && AChar <= 0x115F) || (AChar >= 0x2E80 && AChar <= 0xA4CF) ||
                      (AChar >= 0xAC00 && AChar <= 0xD7A3) || (AChar >= 0xF900 && AChar <= 0xFAFF) ||
                      (AChar >= 0xFE30 && AChar <= 0xFE4F) || (AChar >= 0xFF00 && AChar <= 0xFF60) ||
                      (AChar >= 0xFFE0 && AChar <= 0xFFE6) || AChar >= 0x1F300;
    return wide ? 2 : 1;
}

} // namespace

int TextColumns(const QString& AText) {
    int width = 0;
    for (char32_t c : AText.toUcs4())
        width += CharColumns(c);
    return width;
}

QString CutToColumns(const QString& AText, int AColumns) {
    if (TextColumns(AText) <= AColumns)
        return AText;
    QString cut;
    int width = 0;
    for (char32_t c : AText.toUcs4()) {
        const int w = CharColumns(c);
        // The extra column is kept for the "…": "歌名歌手" (8 columns) cut to 5 gives "歌名…", 2 + 2 +
        // 1.
        if (width + w + 1 > AColumns)
            break;
        width += w;
        cut += QString::fromUcs4(&c, 1);
    }
    return AColumns >= 1 ? cut + QStringLiteral("…") : QString();
}

QString MaskedAddress(const QUrl& AUrl) {
    return MaskedUrl(AUrl, true);
}

QStringList FitArea(const QStringList& ASongs, const QString& APause, const QString& ATotal, int AColumns, int ARows) {
    const int width = std::max(1, AColumns - 1);
    const int most = std::max(1, ARows - 1);
    QStringList lines;
    int room = most - 1 - (APause.isEmpty() ? 0 : 1);
    if (room < 0) // no row for the pause: the total alone
        return {CutToColumns(ATotal, width)};
    // When the songs do not all fit, one row goes to the count: with 24 rows, a pause and 30
    // songs, most is 23 and room 21, so 20 songs show and the last line counts 10.
    const int shown = int(ASongs.size()) <= room ? int(ASongs.size()) : room - 1;
    for (int i = 0; i < shown; ++i)
        lines.append(CutToColumns(ASongs.at(i), width));
    if (shown < ASongs.size() && room > 0)
        lines.append(CutToColumns(Tr("CommandLine", "……另有 %1 首正在下载").arg(ASongs.size() - shown), width));
    if (!APause.isEmpty())
        lines.append(CutToColumns(APause, width));
    lines.append(CutToColumns(ATotal, width));
    return lines;
}

TCliScreen::TCliScreen(std::FILE* AOut, bool ALive) : FOut(AOut), FLive(ALive) {}

QString TCliScreen::Erase() {
    if (FShown == 0)
        return QString();
    QString text = QStringLiteral("\r");
    // Three lines need two steps up. One line needs none, and the sequence is left out then
    // because terminals commonly take a count of 0 as 1.
    if (FShown > 1)
        text += QStringLiteral("\x1b[%1A").arg(FShown - 1);
    FShown = 0;
    return text + QStringLiteral("\x1b[J");
}

void TCliScreen::Line(const QString& AText) {
    // A message made below app/ comes Chinese, as the log keeps it; printed
    // in the interface's language.
    const QByteArray bytes = (Erase() + TrMessage(AText) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut);
    std::fflush(FOut);
}

void TCliScreen::Draw(const QStringList& ALines) {
    if (!FLive)
        return;
    const QByteArray bytes = (Erase() + ALines.join(QLatin1Char('\n'))).toUtf8();
    // Set only after Erase has used the old count and reset it to 0.
    FShown = int(ALines.size());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut);
    std::fflush(FOut);
}

void TCliScreen::Clear() {
    const QByteArray bytes = Erase().toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut);
    std::fflush(FOut);
}

void TCliScreen::Size(int& AColumns, int& ARows) {
    if (!OsStderrTerminalSize(AColumns, ARows)) {
        AColumns = 80;
        ARows = 24;
    }
}
