// The service's addresses of the settings file's section "服务": each one the
// file names well replaces the built-in one, any other stays built in and is
// named with the reason.
#include "app/ServiceSettings.h"
#include "client/PlaySource.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a settings file, reads it through ServiceOfSettings over a base configuration, and checks
// both the resulting addresses and the entries that explain them. The entries feed ServiceText,
// which describes every address, and ServiceProblems, which reports just the refused ones. The
// same path is then rewritten with one bad value at a time and at last removed, so the steps
// depend on their order.
TEST(ServiceSettingsTest, TheSectionsAddressesReplaceTheBuiltInOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tivrel.ini"));
    {
        // The inner scope closes the file, which flushes the text to disk before TIniFile reads
        // the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The song-data under [Main] must not win over the one in the service section. The last
        // two refused forms differ: playlist-list carries a user and password, short-link a scheme
        // other than http or https.
        file.write("[Main]\nsong-data=https://not.this.one\n"
                   "[服务]\n"
                   "song-data=https://data.example:8443/\n"
                   "play-info=http://Info.Example\n"
                   "playlist-list=https://user:pw@list.example\n"
                   "special-song=https://special.example\n"
                   "short-link=ftp://short.example\n");
    }
    // The two addresses the file gets wrong have recognisable built-in values here, so a fallback
    // can be told from a replacement.
    TServiceConfig base;
    base.Addresses[QStringLiteral("playlist-list")] = QStringLiteral("https://list.builtin");
    base.ShortLinkBase = QStringLiteral("https://short.builtin");
    QList<TServiceEntry> entries;
    const TServiceConfig service = ServiceOfSettings(TIniFile(path), base, &entries);
    const TPlaySources sources = DefaultPlaySources();
    // An assertion that stops the test, since both sources are indexed below.
    ASSERT_EQ(sources.size(), 2);
    // Accepted addresses come back normalised: the trailing slash after 8443 is dropped, and
    // Info.Example becomes info.example.
    EXPECT_EQ(SourceAddress(service, sources[0]), QStringLiteral("https://data.example:8443"));
    EXPECT_EQ(SourceAddress(service, sources[1]), QStringLiteral("http://info.example"));
    EXPECT_EQ(service.Addresses.value(QStringLiteral("playlist-list")), QStringLiteral("https://list.builtin"));
    EXPECT_EQ(service.ShortLinkBase, QStringLiteral("https://short.builtin"));
    EXPECT_EQ(ServiceText(entries), QStringLiteral("song-data = https://data.example:8443（设置文件“服务”一节）\n"
                                                   "play-info = http://info.example（设置文件“服务”一节）\n"
                                                   "playlist-list = https://list.builtin（内置值；设置文件中的值无效：只能写协议、主机和端口）\n"
                                                   "special-song = https://special.example（设置文件“服务”一节）\n"
                                                   "short-link = https://short.builtin（内置值；设置文件中的值无效：应写成 https://主机 或 http://主机:端口）\n"));
    // Of the five entries, just playlist-list and short-link count as problems, in that order.
    EXPECT_EQ(ServiceProblems(entries).size(), 2);
    EXPECT_EQ(ServiceProblems(entries).value(0),
              QStringLiteral("设置文件“服务”一节的 playlist-list 无效（只能写协议、主机和端口），使用内置地址 https://list.builtin"));

    // Bad forms, one by one: each keeps the built-in address.
    for (const char* bad : {"https://", "https://x.example/path", "https://x.example?q=1", "https://x.example#f",
                            "x.example", "javascript:alert(1)", "file:///etc/passwd"}) {
        SCOPED_TRACE(bad);
        {
            QFile file(path);
            // WriteOnly truncates, so each round's file holds this one value alone.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[服务]\nplaylist-list=") + bad + "\n");
        }
        // A fresh list each round, so the count of 1 belongs to this value; the four keys left out
        // are no problems.
        QList<TServiceEntry> one;
        EXPECT_EQ(ServiceOfSettings(TIniFile(path), base, &one).Addresses.value(QStringLiteral("playlist-list")),
                  QStringLiteral("https://list.builtin"));
        EXPECT_EQ(ServiceProblems(one).size(), 1);
    }
    // No section: every address built in, nothing to say.
    QFile::remove(path);
    QList<TServiceEntry> none;
    ServiceOfSettings(TIniFile(path), base, &none);
    // Entries are made even for addresses the settings don't mention, one for each of the five
    // keys.
    EXPECT_EQ(none.size(), 5);
    EXPECT_TRUE(ServiceProblems(none).isEmpty());
    for (const TServiceEntry& e : none)
        EXPECT_FALSE(e.FromSettings);
}

} // namespace
