// The answers kept for a report: the unusable ones of a fetch and of a song
// against the fake service, with their addresses and headers masked and no
// value of the user's cookies anywhere; the limits of a run.
#include "client/AnswerKeeper.h"
#include "client/uClient.h"
#include "platform/CookieFile.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as "<missing>", so a failed content check prints that word
// instead of an empty text.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file of ADir, whole.
QByteArray AllOf(const QString& ADir) {
    QByteArray all;
    for (const QString& name : QDir(ADir).entryList(QDir::Files))
        all += ReadAll(QDir(ADir).filePath(name));
    return all;
}

// Each test drives a real client against the fake service, then has the keeper write its report
// and reads the files back. Member order matters: Songs is built on Svc, and Client, declared
// last, is destroyed first, while the service, the folder and the keeper still exist.
class AnswerKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        // This assignment replaces the whole configuration, so it has to come before the keeper
        // and the cookies are set; afterwards it would wipe both.
        Client.Service = FakeServiceConfig(Svc.BaseUrl());
        Client.Service.Answers = Keeper;
        // The values are long, distinctive words, so finding one anywhere in the written report
        // can only mean that a cookie leaked.
        Client.Service.SignIn =
            ReadCookieHeader(QStringLiteral("kg_mid=SIGNINMIDVALUE; token=SIGNINTOKENVALUE")).Cookies;
        Client.SaveFolder = Temp.filePath(QStringLiteral("songs"));
        QDir().mkpath(Client.SaveFolder);
    }
    // A sibling of the songs folder, so downloads never mix with the report and the exact file
    // list can be checked.
    QString Out() const { return Temp.filePath(QStringLiteral("report")); }

    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    std::shared_ptr<TAnswerKeeper> Keeper = std::make_shared<TAnswerKeeper>();
    TClient Client;
};

TEST_F(AnswerKeeperTest, ARefusedSongAndAnUnknownListAnswerAreKeptMasked) {
    const std::string hash = "0123456789ABCDEF0123456789ABCDEF";
    Songs.SetData(hash, TFakeSongs::TData::Refused20010);
    // The second source has no address either.
    EXPECT_NE(Client.Download(0, QStringLiteral("歌"), QStringLiteral("歌手"), QString::fromStdString(hash)).End,
              TSongEnd::Saved);
    // An answer of the list request nobody knows, with a cookie of its own
    // and the user's token echoed.
    Svc.ServeText("/share/page", TFakeSongs::SharePage({{hash, "歌"}}));
    // The list request gets a server of its own, because only the "playlist-list" address is
    // overridden; the share page still comes from Svc.
    TFakeService lists;
    Client.Service.Addresses[QStringLiteral("playlist-list")] = lists.BaseUrl();
    // The two values need different masking. The token sits under an unrelated key, so only its
    // value can give it away; the Set-Cookie value is unknown to the client, so the header's name
    // must be enough.
    lists.ServeRaw("/zlist/list", 200, R"({"status":7,"weird":"SIGNINTOKENVALUE"})", "application/json",
                 {{"Set-Cookie", "dfid=SERVERSETVALUE; path=/"}, {"X-Trace", "t1"}});
    // LINKTOKEN is not among the sign-in cookies, so it has to be masked as a parameter of the
    // address.
    Client.GetOne(Svc.Url(QStringLiteral("/share/page?global_collection_id=abc&token=LINKTOKEN")));

    // Two answers come from the song, one from its data request and one from the mobile interface,
    // and the third is the list answer. The share page was usable and adds none.
    EXPECT_EQ(Keeper->Kept(), 3);
    EXPECT_EQ(Keeper->LeftOut(), 0);
    QString error;
    ASSERT_TRUE(Keeper->WriteTo(Out(), error)) << error.toStdString();
    EXPECT_EQ(QDir(Out()).entryList(QDir::Files),
              (QStringList{"answer-001.txt", "answer-002.txt", "answer-003.txt", "index.txt"}));
    const QString index = QString::fromUtf8(ReadAll(QDir(Out()).filePath(QStringLiteral("index.txt"))));
    EXPECT_TRUE(index.startsWith(QStringLiteral("服务无法使用的回答：3 个\n"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("answer-001.txt\t"))) << index.toStdString();
    // The tabs on both sides tie the match to whole columns, the kind of request followed by its
    // status.
    EXPECT_TRUE(index.contains(QStringLiteral("\t歌曲数据\t200\t"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("\t移动端接口\t200\t"))) << index.toStdString();
    EXPECT_TRUE(index.contains(QStringLiteral("\t歌单列表\t200\t"))) << index.toStdString();

    const QString song = QString::fromUtf8(ReadAll(QDir(Out()).filePath(QStringLiteral("answer-001.txt"))));
    EXPECT_TRUE(song.contains(QStringLiteral("&mid=***&"))) << song.toStdString();
    EXPECT_TRUE(song.contains(QStringLiteral("20010"))) << song.toStdString();
    const QString list = QString::fromUtf8(ReadAll(QDir(Out()).filePath(QStringLiteral("answer-003.txt"))));
    EXPECT_TRUE(list.contains(QStringLiteral("Set-Cookie: ***\n"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("X-Trace: t1\n"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("token=***"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral(R"({"status":7,"weird":"***"})"))) << list.toStdString();
    // The search covers index.txt as well as the answers.
    const QByteArray all = AllOf(Out());
    for (const char* secret : {"SIGNINMIDVALUE", "SIGNINTOKENVALUE", "SERVERSETVALUE", "LINKTOKEN"})
        EXPECT_FALSE(all.contains(secret)) << secret;
}

// A share page that cannot be used is kept too: one the server refuses, one
// that lists no song.
TEST_F(AnswerKeeperTest, ASharePageThatCannotBeUsedIsKept) {
    Svc.ServeRaw("/share/gone", 502, "<html>bad gateway</html>", "text/html", {{"X-Trace", "t2"}});
    Svc.ServeText("/share/empty", "<html><body>没有歌</body></html>");
    const struct {
        const char* Path;
        const char* Why;
        int Status;
        // A piece of the page that must reappear in the kept answer, not the whole body.
        const char* Body;
    } cases[] = {
        {"/share/gone?listid=5&token=LINKTOKEN", "服务器返回 502", 502, "<html>bad gateway</html>"},
        {"/share/empty?listid=5", "页面中没有找到歌曲", 200, "没有歌"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        // The answer has to be kept even though the call ends in an exception. The second page
        // counts as unusable despite its status of 200.
        EXPECT_ANY_THROW(Client.GetOne(Svc.Url(QString::fromUtf8(c.Path))));
    }
    // Stops here on a wrong count, because the loop below pairs case i with file i + 1: the first
    // case must be answer-001.txt.
    ASSERT_EQ(Keeper->Kept(), 2);
    QString error;
    ASSERT_TRUE(Keeper->WriteTo(Out(), error)) << error.toStdString();
    const QString index = QString::fromUtf8(ReadAll(QDir(Out()).filePath(QStringLiteral("index.txt"))));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].Path);
        EXPECT_TRUE(index.contains(QStringLiteral("\t分享页面\t%1\t").arg(cases[i].Status))) << index.toStdString();
        const QString one = QString::fromUtf8(ReadAll(QDir(Out()).filePath(QStringLiteral("answer-00%1.txt").arg(i + 1))));
        EXPECT_TRUE(one.contains(QString::fromUtf8(cases[i].Why))) << one.toStdString();
        EXPECT_TRUE(one.contains(QString::fromUtf8(cases[i].Body))) << one.toStdString();
    }
    EXPECT_FALSE(AllOf(Out()).contains("LINKTOKEN"));
}

TEST(AnswerKeeperLimits, FiveHundredAnswersAnd32MiBARunTheRestCounted) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 100 << 10 is 102400 bytes, well over the 65536 kept of a body.
    const QByteArray big(100 << 10, 'x');
    TAnswerKeeper many;
    // Tiny answers reach the count limit long before the size limit: of 510, 500 are kept and 10
    // only counted. They also show that an answer without a response is accepted.
    for (int i = 0; i < 510; ++i)
        many.Keep(QStringLiteral("歌曲数据"), QStringLiteral("未知"), QStringLiteral("https://h/a?n=%1").arg(i), nullptr,
                  QByteArray("{}"), {});
    EXPECT_EQ(many.Kept(), 500);
    EXPECT_EQ(many.LeftOut(), 10);

    // Bodies are cut at 64 KiB; large headers fill 32 MiB before 500.
    TAnswerKeeper heavy;
    // Cut bodies alone would not reach the size limit, as 32 MiB / 64 KiB is 512, more than 500.
    // With 20480 characters of header an answer is about 86016 bytes, and roughly 390 fit, hence
    // the bounds of 350 and 500 below.
    auto answer = std::make_shared<THTTPResponse>(500, QStringLiteral("Oops"),
                                                  TNetHeaders{{QStringLiteral("X-Big"), QString(20 << 10, QLatin1Char('h'))}},
                                                  QByteArray(), QStringLiteral("https://h/a"));
    for (int i = 0; i < 500; ++i)
        heavy.Keep(QStringLiteral("歌单列表"), QStringLiteral("服务器返回 500"), QStringLiteral("https://h/a"), answer, big, {});
    EXPECT_LT(heavy.Kept(), 500);
    EXPECT_GT(heavy.Kept(), 350);
    // No answer may vanish uncounted, whichever limit stopped it.
    EXPECT_EQ(heavy.Kept() + heavy.LeftOut(), 500);
    QString error;
    ASSERT_TRUE(heavy.WriteTo(temp.path(), error)) << error.toStdString();
    const QByteArray first = ReadAll(QDir(temp.path()).filePath(QStringLiteral("answer-001.txt")));
    EXPECT_TRUE(first.contains(QStringLiteral("（回答共 102400 字节，以下为前 65536 字节）").toUtf8()));
    // The body is the last thing in the file, with nothing written after the cut.
    EXPECT_TRUE(first.endsWith(QByteArray(65536, 'x')));
    qint64 total = 0;
    for (const QFileInfo& f : QDir(temp.path()).entryInfoList(QDir::Files))
        total += f.size();
    // The extra 1 MiB leaves room for index.txt and the text around each answer.
    EXPECT_LE(total, qint64(33) << 20);
    const QString index = QString::fromUtf8(ReadAll(QDir(temp.path()).filePath(QStringLiteral("index.txt"))));
    EXPECT_TRUE(index.contains(QStringLiteral("另有 %1 个超过上限（500 个、32 MiB）未保存").arg(heavy.LeftOut())))
        << index.left(200).toStdString();
}

} // namespace
