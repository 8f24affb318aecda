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

QString Trimmed(QString AText) {
    // Windows drops trailing dots and blanks itself, so a name ending in them
    // would be saved under another name than the one we check.
    int end = AText.size();
    while (end > 0 && (AText.at(end - 1).isSpace() || AText.at(end - 1) == u'.'))
        --end;
    int begin = 0;
    while (begin < end && AText.at(begin).isSpace())
        ++begin;
    return AText.mid(begin, end - begin);
}

bool IsDeviceName(const QString& AStem) {
    static const QSet<QString> names = [] {
        QSet<QString> s{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            s.insert(QStringLiteral("COM%1").arg(i));
            s.insert(QStringLiteral("LPT%1").arg(i));
        }
        return s;
    }();
    return names.contains(AStem.trimmed().toUpper());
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
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

bool Fits(const QString& AName) {
    return AName.size() <= KMaxFileNameUnits && Utf8Length(AName) <= KMaxFileNameUnits;
}

// AText cut from the end, one whole character at a time, until ATest holds.
template <class F> QString CutUntil(QString AText, F&& ATest) {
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
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < AText.size() && QChar::isLowSurrogate(AText.at(i + 1).unicode())) {
                out.append(AText.at(i));
                out.append(AText.at(++i));
            }
            continue;
        }
        if (QChar::isLowSurrogate(u) || IsControl(u))
            continue;
        const char16_t wide = FullWidth(u);
        out.append(QChar(wide ? wide : u));
    }
    out = Trimmed(out);
    if (out.isEmpty())
        return out;
    // "CON", and "CON.x" too: Windows reads the part before the first dot.
    const int dot = out.indexOf(u'.');
    const QString stem = dot < 0 ? out : out.left(dot);
    if (IsDeviceName(stem))
        out.insert(stem.size(), u'_');
    return out;
}

QString FitFileName(const QString& ABase, const QString& ASuffix) {
    const QString tail = ASuffix + QString::fromUtf16(KSongExt);
    // Cutting can turn a name into a device name again ("CONCERT…" to "CON"),
    // so the cut text is made safe once more and must still fit.
    const QString base = SafeFileNamePart(
        CutUntil(ABase, [&tail](const QString& AText) { return Fits(SafeFileNamePart(AText) + tail); }));
    if (base.isEmpty())
        return QString();
    return base + tail;
}

QStringList AssignFileNames(const QList<TSongNameInput>& ASongs, TNamePattern APattern) {
    QStringList names;
    names.reserve(ASongs.size());
    QHash<QString, QString> byHash;
    QSet<QString> taken; // case-folded names already given
    const auto isFree = [&taken](const QString& AName) {
        return !AName.isEmpty() && !taken.contains(AName.toCaseFolded());
    };
    for (const TSongNameInput& song : ASongs) {
        const QString hashKey = song.Hash.toCaseFolded();
        const auto known = byHash.constFind(hashKey);
        if (known != byHash.constEnd()) {
            names.append(*known);
            continue;
        }
        const QString shown = APattern == TNamePattern::SingerSongName && !song.Singer.trimmed().isEmpty()
                                  ? song.Singer.trimmed() + QStringLiteral(" - ") + song.SongName
                                  : song.SongName;
        QString base = SafeFileNamePart(shown);
        if (FitFileName(base).isEmpty())
            base = SafeFileNamePart(song.Hash);
        QString name = FitFileName(base);
        if (!name.isEmpty() && !isFree(name)) {
            // A singer's name of any length still leaves room for the song's.
            const QString singer = SafeFileNamePart(
                CutUntil(SafeFileNamePart(song.Singer), [](const QString& AText) { return Utf8Length(AText) <= 64; }));
            const QString bySinger = singer.isEmpty() ? QString() : QStringLiteral(" - ") + singer;
            name = FitFileName(base, bySinger);
            for (int n = 2; !isFree(name) && !name.isEmpty(); ++n)
                name = FitFileName(base, bySinger + QStringLiteral(" (%1)").arg(n));
        }
        if (!name.isEmpty())
            taken.insert(name.toCaseFolded());
        byHash.insert(hashKey, name);
        names.append(name);
    }
    return names;
}
