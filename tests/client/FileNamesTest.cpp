// File names of saved songs: outside text made into one safe name, cut to the
// length limit on a character boundary, and distinct names for distinct songs.
#include "client/FileNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNamesTest, OutsideTextBecomesOneSafeName) {
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("晴天 / Sunny Day"), QStringLiteral("晴天 ／ Sunny Day")},
        {QStringLiteral("为什么?"), QStringLiteral("为什么？")},
        {QStringLiteral("a\\b:c*d\"e<f>g|h"), QStringLiteral("a＼b：c＊d＂e＜f＞g｜h")},
        {QStringLiteral("..\\..\\etc"), QStringLiteral("＼..＼etc")},
        // A leading dot would hide the file in file managers.
        {QStringLiteral(".hack"), QStringLiteral("hack")},
        {QStringLiteral(" . .hidden song"), QStringLiteral("hidden song")},
        {QStringLiteral("\u3000.全角"), QStringLiteral("全角")},
        {QStringLiteral("a.b"), QStringLiteral("a.b")},
        {QStringLiteral("  tab\there\x01\u0085  "), QStringLiteral("tabhere")},
        {QStringLiteral("end. . ."), QStringLiteral("end")},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("con"), QStringLiteral("con_")},
        {QStringLiteral("LPT9.live"), QStringLiteral("LPT9_.live")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
        {QStringLiteral("Console"), QStringLiteral("Console")},
        {QString(QChar(0xD800)) + QStringLiteral("x") + QString(QChar(0xDC00)), QStringLiteral("x")},
        {QStringLiteral("🎵 song"), QStringLiteral("🎵 song")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNamePart(c.In), c.Out) << c.In.toStdString();
}

// Every control character (C0, DEL, C1) goes, wherever it stands, from the
// name part and from the whole file name a book gives (song name and singer).
TEST(FileNamesTest, NoControlCharacterStaysInAFileName) {
    QList<char16_t> controls;
    for (char16_t u = 0; u < 0x20; ++u)
        controls.append(u);
    for (char16_t u = 0x7F; u <= 0x9F; ++u)
        controls.append(u);
    ASSERT_EQ(controls.size(), 32 + 1 + 32);
    const struct {
        const char* Where;
        QString Before, After;
    } places[] = {
        {"first", QString(), QStringLiteral("晴天")},
        {"inside", QStringLiteral("晴"), QStringLiteral("天")},
        {"last", QStringLiteral("晴天"), QString()},
    };
    for (char16_t u : controls) {
        const QChar control(u);
        for (const auto& p : places) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(u) << " " << p.Where);
            const QString text = p.Before + control + p.After;
            EXPECT_EQ(SafeFileNamePart(text), QStringLiteral("晴天"));
            const QString plain = TFileNameBook().NameOf({text, QString(), QStringLiteral("h1")});
            EXPECT_EQ(plain, QStringLiteral("晴天.mp3"));
            const QString withSinger =
                TFileNameBook(TNamePattern::SingerSongName).NameOf({text, text, QStringLiteral("h2")});
            EXPECT_EQ(withSinger, QStringLiteral("晴天 - 晴天.mp3"));
            EXPECT_FALSE(withSinger.contains(control));
        }
    }
}

TEST(FileNamesTest, LongNamesAreCutOnACharacterBoundaryWithinTheLimit) {
    const QString chinese = QString(100, QChar(0x957F)); // 300 bytes of UTF-8
    const QString chineseName = FitFileName(chinese);
    EXPECT_EQ(chineseName, QString(81, QChar(0x957F)) + QStringLiteral(".mp3")); // 243 + 4 bytes
    // Characters outside the BMP are never split in half.
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QStringLiteral("🎵");
    const QString emojiName = FitFileName(emoji, QStringLiteral(" (2)"));
    EXPECT_LE(emojiName.toUtf8().size(), KMaxFileNameUnits);
    EXPECT_EQ(emojiName, emoji.left(2 * 59) + QStringLiteral(" (2).mp3"));
    // Room is left for the lossless extension, which the name stands for too.
    const QString ascii = FitFileName(QString(300, QLatin1Char('a')));
    EXPECT_EQ(ascii.size(), KMaxFileNameUnits - 1);
    EXPECT_EQ(SongFileNameAs(ascii, true).size(), KMaxFileNameUnits);
    EXPECT_LE(SongFileNameAs(emojiName, true).toUtf8().size(), KMaxFileNameUnits);
}

TEST(FileNamesTest, DistinctSongsGetDistinctNamesInListOrder) {
    const QList<TSongNameInput> songs = {
        {QStringLiteral("同名歌"), QStringLiteral("甲"), QStringLiteral("H1")},
        {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("H2")},
        {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("H3")},
        {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("h2")}, // the same song again
        {QStringLiteral("SONG"), QStringLiteral("a"), QStringLiteral("H4")},
        {QStringLiteral("song"), QStringLiteral(""), QStringLiteral("H5")},
        {QStringLiteral("song"), QStringLiteral(""), QStringLiteral("H6")},
        {QStringLiteral(" / "), QStringLiteral("x"), QStringLiteral("ABCDEF")},
        // The singer's part is cut to 64 bytes of UTF-8, on a character.
        {QStringLiteral("同名歌"), QString(30, QChar(0x4E19)), QStringLiteral("H8")},
        {QStringLiteral(""), QStringLiteral("x"), QStringLiteral("..")},
        {QStringLiteral(".hack"), QStringLiteral("x"), QStringLiteral("H7")},
        {QStringLiteral(" ..."), QStringLiteral("x"), QStringLiteral("ABC123")},
    };
    const QStringList expected = {
        QStringLiteral("同名歌.mp3"),
        QStringLiteral("同名歌 - 乙.mp3"),
        QStringLiteral("同名歌 - 乙 (2).mp3"),
        QStringLiteral("同名歌 - 乙.mp3"),
        QStringLiteral("SONG.mp3"),
        QStringLiteral("song (2).mp3"),
        QStringLiteral("song (3).mp3"),
        QStringLiteral("／.mp3"),
        QStringLiteral("同名歌 - ") + QString(21, QChar(0x4E19)) + QStringLiteral(".mp3"),
        QString(), // neither the name nor the hash gives a file name
        QStringLiteral("hack.mp3"),
        QStringLiteral("ABC123.mp3"), // nothing left of the name: the hash
    };
    EXPECT_EQ(AssignFileNames(songs), expected);
    // The same list gives the same names every time.
    EXPECT_EQ(AssignFileNames(songs), AssignFileNames(songs));
}

// Names given later, and names a song has to give up because a file of another
// song holds them: the next of the song's own names that no song of the book
// has, the given ones staying taken.
TEST(FileNamesTest, ABookGivesLaterSongsAndMovedSongsTheNextFreeName) {
    const TSongNameInput first = {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("H1")};
    const TSongNameInput second = {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("H2")};
    const TSongNameInput plain = {QStringLiteral("song"), QString(), QStringLiteral("H3")};
    const TSongNameInput capitals = {QStringLiteral("SONG"), QString(), QStringLiteral("H4")};
    const TSongNameInput nameless = {QString(), QStringLiteral("x"), QStringLiteral("..")};
    TFileNameBook book;
    const struct {
        const char* Step;
        bool Move;
        TSongNameInput Song;
        QString Name;
    } steps[] = {
        {"first song", false, first, QStringLiteral("同名歌.mp3")},
        {"first song moves on", true, first, QStringLiteral("同名歌 - 乙.mp3")},
        {"first song keeps its new name", false, {QStringLiteral("同名歌"), QStringLiteral("乙"), QStringLiteral("h1")},
         QStringLiteral("同名歌 - 乙.mp3")},
        {"first song moves on again", true, first, QStringLiteral("同名歌 - 乙 (2).mp3")},
        // The names the first song gave up stay taken.
        {"second song of that name", false, second, QStringLiteral("同名歌 - 乙 (3).mp3")},
        {"second song moves on", true, second, QStringLiteral("同名歌 - 乙 (4).mp3")},
        {"a song without a singer", false, plain, QStringLiteral("song.mp3")},
        {"which moves on", true, plain, QStringLiteral("song (2).mp3")},
        // Names that differ only in case are one name on many file systems,
        // those given on moving on too.
        {"a song of that name in capitals", false, capitals, QStringLiteral("SONG (3).mp3")},
        {"which moves on", true, capitals, QStringLiteral("SONG (4).mp3")},
        {"and one in small letters", false, {QStringLiteral("song"), QString(), QStringLiteral("H5")},
         QStringLiteral("song (5).mp3")},
        {"a song without a usable name", false, nameless, QString()},
        {"has none to move to", true, nameless, QString()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Step);
        EXPECT_EQ(s.Move ? book.NextName(s.Song) : book.NameOf(s.Song), s.Name);
    }
}

} // namespace

namespace {

TEST(FileNamesTest, ALosslessFileSharesTheNamesStem) {
    const struct {
        QString Name;
        bool Lossless;
        QString As;
    } cases[] = {
        {QStringLiteral("夜曲.mp3"), true, QStringLiteral("夜曲.flac")},
        {QStringLiteral("夜曲.flac"), false, QStringLiteral("夜曲.mp3")},
        {QStringLiteral("夜曲.MP3"), true, QStringLiteral("夜曲.flac")},
        {QStringLiteral("夜曲.flac"), true, QStringLiteral("夜曲.flac")},
        {QStringLiteral("夜曲.mp3"), false, QStringLiteral("夜曲.mp3")},
        {QStringLiteral("夜曲.m3u8"), true, QStringLiteral("夜曲.m3u8")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SongFileNameAs(c.Name, c.Lossless), c.As) << c.Name.toStdString();
        EXPECT_EQ(IsLosslessFileName(c.As), c.As.endsWith(QLatin1String(".flac")));
    }
}

} // namespace
