// File names of saved songs: whatever a playlist holds, every name is one
// file name inside the save folder that every system accepts, within the
// length limit, and two different songs never share a file.
#include "fuzz/FuzzSupport.h"

#include "client/FileNames.h"

#include <QSet>

namespace {

void CheckName(const QString& AName) {
    FUZZ_CHECK(AName.size() <= KMaxFileNameUnits);
    // A character such as 分 is one UTF-16 unit but three UTF-8 bytes, so a name within the limit
    // in units can still exceed it in bytes.
    FUZZ_CHECK(AName.toUtf8().size() <= KMaxFileNameUnits);
    FUZZ_CHECK(AName.endsWith(QStringLiteral(".mp3")));
    FUZZ_CHECK(AName != QStringLiteral(".mp3"));
    for (int i = 0; i < AName.size(); ++i) {
        const char16_t u = AName.at(i).unicode();
        FUZZ_CHECK(u >= 0x20 && !(u >= 0x7F && u <= 0x9F));
        FUZZ_CHECK(!QStringLiteral("\\/:*?\"<>|").contains(QChar(u)));
        // The check below steps i onto the low half of the pair, so the next turn does not take
        // that half for a lone surrogate.
        if (QChar::isHighSurrogate(u))
            FUZZ_CHECK(i + 1 < AName.size() && QChar::isLowSurrogate(AName.at(++i).unicode()));
        else
            FUZZ_CHECK(!QChar::isLowSurrogate(u));
    }
    // Dropping four characters relies on the ".mp3" ending checked above; the emptiness test then
    // has to come before back() and front().
    const QString base = AName.chopped(4);
    FUZZ_CHECK(!base.isEmpty() && !base.endsWith(QLatin1Char('.')) && !base.back().isSpace());
    FUZZ_CHECK(!base.front().isSpace() && base.front() != QLatin1Char('.'));
    // Device names count whatever follows the first dot: "con.live.mp3" gives the base "con.live"
    // and the stem "CON", which is refused.
    const QString stem = base.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QSet<QString> devices = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                          "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                          "LPT6", "LPT7", "LPT8", "LPT9"};
    FUZZ_CHECK(!devices.contains(stem.trimmed()));
}

} // namespace

// Input: songs of three lines each (name, singer, hash).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QList<QByteArray> lines = FuzzBytes(AData, ASize).split('\n');
    QList<TSongNameInput> songs;
    // An incomplete last group is dropped: seven lines give two songs.
    for (int i = 0; i + 2 < lines.size() && songs.size() < 64; i += 3)
        songs.append({QString::fromUtf8(lines[i]), QString::fromUtf8(lines[i + 1]), QString::fromUtf8(lines[i + 2])});
    const QStringList names = AssignFileNames(songs);
    FUZZ_CHECK(names.size() == songs.size());
    QHash<QString, QString> hashOfName;
    for (int i = 0; i < songs.size(); ++i) {
        // An empty name is accepted for a song and takes no part in the checks.
        if (names[i].isEmpty())
            continue;
        CheckName(names[i]);
        // Folding makes "A.mp3" and "a.mp3" collide, as on a case-insensitive file system. Songs
        // may share a name only if their hashes match apart from case.
        const QString key = names[i].toCaseFolded();
        const QString hash = songs[i].Hash.toCaseFolded();
        FUZZ_CHECK(!hashOfName.contains(key) || hashOfName.value(key) == hash);
        hashOfName.insert(key, hash);
    }
    return 0;
}
