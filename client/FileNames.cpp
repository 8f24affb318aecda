#include "client/FileNames.h"

#include <QHash>
#include <QSet>

namespace {

// Full-width stand-ins keep the name readable where the plain character is
// refused by some file system.
char16_t FullWidth(char16_t AChar) {
    switch (AChar) {
    case u'\\':
        return u'＼';
    case u'/':
        return u'／';
    case u':':
        return u'：';
    case u'*':
        return u'＊';
    case u'?':
        return u'？';
    case u'"':
        return u'＂';
    case u'<':
        return u'＜';
    case u'>':
        return u'＞';
    case u'|':
        return u'｜';
    default:
        return 0;
    }
}

bool IsControl(char32_t ACode) {
    return ACode < 0x20 || (ACode >= 0x7F && ACode <= 0x9F);
}

bool IsBlankOrDot(QChar AChar) {
    return AChar.isSpace() || AChar == u'.';
}

QString Trimmed(QString AText) {
    // Windows drops trailing dots and blanks itself, so a name ending in them
    // would be saved under another name than the one we check; a leading dot
    // hides the file in file managers (and such names are the program's own
    // temporary files).
    int end = AText.size();
    while (end > 0 && IsBlankOrDot(AText.at(end - 1)))
        --end;
    int begin = 0;
    while (begin < end && IsBlankOrDot(AText.at(begin)))
        ++begin;
    return AText.mid(begin, end - begin);
}

bool IsDeviceName(const QString& AStem) {
    // Every device name has three or four characters.
    const QString stem = AStem.trimmed();
    if (stem.size() < 3 || stem.size() > 4)
        return false;
    static const QSet<QString> names = [] {
        QSet<QString> s{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            s.insert(QStringLiteral("COM%1").arg(i));
            s.insert(QStringLiteral("LPT%1").arg(i));
        }
        return s;
    }();
    return names.contains(stem.toUpper());
}

int Utf8Length(const QString& AText) {
    int n = 0;
    for (int i = 0; i < AText.size(); ++i) {
        const char16_t u = AText.at(i).unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < AText.size() && QChar::isLowSurrogate(AText.at(i + 1).unicode())) {
            // A surrogate pair is one character of four bytes, so both units are consumed; a lone
            // surrogate counts as three.
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

// The limit holds for UTF-16 units and for UTF-8 bytes, as file systems count one or the other.
bool Fits(const QString& AName) {
    return AName.size() <= KMaxFileNameUnits && Utf8Length(AName) <= KMaxFileNameUnits;
}

// AText cut from the end, one whole character at a time, until ATest holds.
template <class F> QString CutUntil(QString AText, F&& ATest) {
    // Empty text ends the loop untested, so callers must take an empty result as "nothing fits".
    while (!AText.isEmpty() && !ATest(AText)) {
        int cut = AText.size() - 1;
        if (cut > 0 && AText.at(cut).isLowSurrogate() && AText.at(cut - 1).isHighSurrogate())
            --cut;
        AText.truncate(cut);
    }
    return AText;
}

} // namespace

QString SafeFileNamePart(const QString& AText) {
    QString out;
    out.reserve(AText.size());
    for (int i = 0; i < AText.size(); ++i) {
        const char16_t u = AText.at(i).unicode();
        // A whole pair is copied and the index moved past it; a lone half is dropped, since it is
        // no valid character.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < AText.size() && QChar::isLowSurrogate(AText.at(i + 1).unicode())) {
                out.append(AText.at(i));
                out.append(AText.at(++i));
            }
            continue;
        }
        if (QChar::isLowSurrogate(u) || IsControl(u))
            continue;
        // Zero means the character may stay; a real NUL was already skipped as a control.
        const char16_t wide = FullWidth(u);
        out.append(QChar(wide ? wide : u));
    }
    out = Trimmed(out);
    if (out.isEmpty())
        return out;
    // "CON", and "CON.x" too: Windows reads the part before the first dot.
    const int dot = out.indexOf(u'.');
    const QString stem = dot < 0 ? out : out.left(dot);
    // The underscore goes before the dot, "CON.x" to "CON_.x", because the stem is what must
    // change.
    if (IsDeviceName(stem))
        out.insert(stem.size(), u'_');
    return out;
}

QString FitFileName(const QString& ABase, const QString& ASuffix) {
    // Room for either extension.
    const QString longest = ASuffix + QString::fromUtf16(KLosslessExt);
    // Cutting can turn a name into a device name again ("CONCERT…" to "CON"),
    // so the cut text is made safe once more and must still fit.
    const QString base = SafeFileNamePart(
        CutUntil(ABase, [&longest](const QString& AText) { return Fits(SafeFileNamePart(AText) + longest); }));
    if (base.isEmpty())
        return QString();
    return base + ASuffix + QString::fromUtf16(KSongExt);
}

bool IsLosslessFileName(const QString& AFileName) {
    return AFileName.endsWith(QString::fromUtf16(KLosslessExt), Qt::CaseInsensitive);
}

QString SongFileNameAs(const QString& AFileName, bool ALossless) {
    const QString mp3 = QString::fromUtf16(KSongExt);
    const QString flac = QString::fromUtf16(KLosslessExt);
    const QString& from = ALossless ? mp3 : flac;
    if (!AFileName.endsWith(from, Qt::CaseInsensitive))
        return AFileName;
    return AFileName.left(AFileName.size() - from.size()) + (ALossless ? flac : mp3);
}

QString TFileNameBook::Candidate(const TSongNameInput& ASong, int AStep) const {
    const QString shown = FPattern == TNamePattern::SingerSongName && !ASong.Singer.trimmed().isEmpty()
                              ? ASong.Singer.trimmed() + QStringLiteral(" - ") + ASong.SongName
                              : ASong.SongName;
    QString base = SafeFileNamePart(shown);
    QString fitted = FitFileName(base);
    if (fitted.isEmpty()) {
        base = SafeFileNamePart(ASong.Hash);
        fitted = FitFileName(base);
    }
    if (AStep == 0)
        return fitted;
    // A singer's name of any length still leaves room for the song's.
    const QString singer = SafeFileNamePart(
        CutUntil(SafeFileNamePart(ASong.Singer), [](const QString& AText) { return Utf8Length(AText) <= 64; }));
    const QString bySinger = singer.isEmpty() ? QString() : QStringLiteral(" - ") + singer;
    if (AStep == 1)
        return FitFileName(base, bySinger);
    return FitFileName(base, bySinger + QStringLiteral(" (%1)").arg(AStep));
}

// AStep goes in as the first step to try and comes out as the step of the name returned. Names are
// compared case-folded, since "Song" and "song" are one file on some systems. An empty candidate
// ends the search.
QString TFileNameBook::FreeFrom(const TSongNameInput& ASong, int& AStep) const {
    for (;; ++AStep) {
        const QString name = Candidate(ASong, AStep);
        if (name.isEmpty() || !FTaken.contains(name.toCaseFolded()))
            return name;
    }
}

QString TFileNameBook::NameOf(const TSongNameInput& ASong) {
    const QString key = ASong.Hash.toCaseFolded();
    const auto known = FByHash.constFind(key);
    if (known != FByHash.constEnd())
        return known->Name;
    TGiven given;
    given.Name = FreeFrom(ASong, given.Step);
    if (!given.Name.isEmpty())
        FTaken.insert(given.Name.toCaseFolded());
    // An empty name is recorded too, so later rows with this hash get the same answer.
    FByHash.insert(key, given);
    return given.Name;
}

// The earlier name stays in FTaken, so no other song is given it. Once the result is empty, it
// stays empty for this hash.
QString TFileNameBook::NextName(const TSongNameInput& ASong) {
    const QString key = ASong.Hash.toCaseFolded();
    if (!FByHash.contains(key))
        NameOf(ASong);
    TGiven& given = FByHash[key];
    if (given.Name.isEmpty())
        return QString();
    int step = given.Step + 1;
    const QString name = FreeFrom(ASong, step);
    if (!name.isEmpty()) {
        FTaken.insert(name.toCaseFolded());
        given.Step = step;
    }
    given.Name = name;
    return name;
}

QStringList AssignFileNames(const QList<TSongNameInput>& ASongs, TNamePattern APattern) {
    TFileNameBook book(APattern);
    QStringList names;
    names.reserve(ASongs.size());
    for (const TSongNameInput& song : ASongs)
        names.append(book.NameOf(song));
    return names;
}
