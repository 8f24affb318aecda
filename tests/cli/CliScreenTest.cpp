// The pieces of the command line's stderr: the live area fitted into a
// terminal, texts cut to columns, and the addresses --verbose shows.
#include "app/CliScreen.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <vector>

namespace {

QStringList Songs(int ACount) {
    QStringList songs;
    for (int i = 0; i < ACount; ++i)
        songs.append(QStringLiteral("歌%1").arg(i));
    return songs;
}

TEST(CliScreen, TheAreaFitsTheTerminal) {
    const struct {
        const char* Name;
        int Songs;
        bool Pause;
        int Rows;
        QStringList Lines;
    } cases[] = {
        {"room for all", 2, true, 24, {"歌0", "歌1", "暂停", "总计"}},
        {"no songs", 0, false, 24, {"总计"}},
        {"one row short", 4, false, 5, {"歌0", "歌1", "……另有 2 首正在下载", "总计"}},
        {"just fits", 3, true, 6, {"歌0", "歌1", "歌2", "暂停", "总计"}},
        {"the pause takes a song's row", 3, true, 5, {"歌0", "……另有 2 首正在下载", "暂停", "总计"}},
        {"only the count", 3, true, 4, {"……另有 3 首正在下载", "暂停", "总计"}},
        {"no row for songs", 3, true, 3, {"暂停", "总计"}},
        {"no row for the pause", 3, true, 2, {"总计"}},
        {"a terminal of one row", 3, false, 1, {"总计"}},
    };
    for (const auto& c : cases) {
        const QStringList lines = FitArea(Songs(c.Songs), c.Pause ? QStringLiteral("暂停") : QString(),
                                          QStringLiteral("总计"), 80, c.Rows);
        EXPECT_EQ(lines, c.Lines) << c.Name;
        EXPECT_LE(lines.size(), std::max(1, c.Rows - 1)) << c.Name;
    }
}

TEST(CliScreen, LinesAreCutShortOfTheWidth) {
    const QStringList lines = FitArea({QStringLiteral("很长的歌名很长的歌名"), QStringLiteral("short")}, QString(),
                                      QStringLiteral("已完成 0/2 · 失败 0 · 0.0 MB/s"), 12, 24);
    for (const QString& line : lines)
        EXPECT_LE(TextColumns(line), 11) << line.toStdString();
    EXPECT_EQ(lines.value(0), QStringLiteral("很长的歌名…"));
    EXPECT_EQ(lines.value(1), QStringLiteral("short"));

    const struct {
        const char* Text;
        int Columns;
        const char* Cut;
    } cuts[] = {
        {"abcdef", 6, "abcdef"}, {"abcdef", 5, "abcd…"}, {"歌名歌名", 8, "歌名歌名"}, {"歌名歌名", 7, "歌名歌…"},
        {"歌名歌名", 6, "歌名…"},  {"a歌b", 3, "a…"},      {"abc", 1, "…"},           {"abc", 0, ""},
    };
    for (const auto& c : cuts) {
        const QString cut = CutToColumns(QString::fromUtf8(c.Text), c.Columns);
        EXPECT_EQ(cut, QString::fromUtf8(c.Cut)) << c.Text << " in " << c.Columns;
        EXPECT_LE(TextColumns(cut), c.Columns) << c.Text;
    }
    EXPECT_EQ(TextColumns(QStringLiteral("下载完成：a.mp3")), 15);
}

TEST(CliScreen, VerboseAddressesHideTheirSecrets) {
    const struct {
        const char* Url;
        const char* Shown;
    } cases[] = {
        {"https://h/zlist/list?global_collection_id=c_1&token=T0k&sign=S1g&page=2",
         "https://h/zlist/list?global_collection_id=c_1&token=***&sign=***&page=2"},
        {"https://u:pw@h:8443/a?Signature=x&AccessKeyId=y&Expires=9", "https://h:8443/a?Signature=***&AccessKeyId=***&Expires=9"},
        {"https://h/yy/index.php?r=play/getdata&hash=ABC&mid=0f&_=1", "https://h/yy/index.php?r=play/getdata&hash=ABC&mid=***&_=1"},
        {"https://h/a?dfid=d&kg_userid=1&hash=ABC", "https://h/a?dfid=***&kg_userid=***&hash=ABC"},
        {"https://h/a?auth_key=1-0-0-abc&kg_cookie=v&session=s&ticket=t", "https://h/a?auth_key=***&kg_cookie=***&session=***&ticket=***"},
        {"https://h/a?token=%E6%AD%8C%26x", "https://h/a?token=***"},
        {"https://h/plain/path.mp3", "https://h/plain/path.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedAddress(QUrl(QString::fromUtf8(c.Url))), QString::fromUtf8(c.Shown)) << c.Url;
}

} // namespace
