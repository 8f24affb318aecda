// The user's own sign-in on a client's session: its cookies go with the
// service's own requests (song data, play info, the list) and with nothing
// else, not even a request to the service's own host.
#include "client/PlaylistLink.h"
#include "client/uClient.h"
#include "platform/CookieFile.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string KHash = "0123456789ABCDEF0123456789ABCDEF";

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        Client.Service = FakeServiceConfig(Svc.BaseUrl());
        Client.SaveFolder = Temp.path();
    }

    // The service's cookies read from a file for the fake's host: one for it,
    // one for kugou.com (another host: never sent here), one for localhost
    // (not the service's: dropped).
    QList<TCookie> FileCookies() const {
        const TCookiesRead read = ReadCookiesFile(QStringLiteral("127.0.0.1\tFALSE\t/\tFALSE\t0\tkg_mid\tMIDVALUE\n"
                                                                 "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\ttoken\tTOKENVALUE\n"
                                                                 ".kugou.com\tTRUE\t/\tFALSE\t0\tdfid\tDFIDVALUE\n"
                                                                 "localhost\tFALSE\t/\tFALSE\t0\tother\tOTHERVALUE\n"),
                                                  ServiceHosts(Client.Service));
        EXPECT_EQ(read.Ignored, 1);
        return read.Cookies;
    }

    // Every recorded request to APath, its Cookie header.
    std::vector<std::string> CookiesTo(const std::string& APath) const {
        std::vector<std::string> out;
        for (const TRecordedRequest& r : Svc.RequestsTo(APath))
            out.push_back(r.Header("Cookie"));
        return out;
    }

    std::string Other(const std::string& APath) const { return "https://localhost:" + std::to_string(Svc.Port()) + APath; }

    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    TClient Client;
};

TEST_F(SignInTest, SongDataCarriesTheCookiesAudioAndCoverNever) {
    Client.Service.SignIn = FileCookies();
    TFakeSongs::TSongFields fields;
    fields.Img = Songs.ServeCover("c.jpg", TFakeSongs::TCover::Jpeg);
    Songs.SetSongFields(KHash, fields);
    // The audio from the service's own host, as a CDN under the service's
    // domain would be: the domain matches, the cookies still stay home.
    ASSERT_EQ(Client.Download(0, QStringLiteral("歌"), QStringLiteral("歌手"), QString::fromStdString(KHash)).End,
              TSongEnd::Saved);
    EXPECT_EQ(CookiesTo("/yy/index.php"), std::vector<std::string>{"kg_mid=MIDVALUE; token=TOKENVALUE"});
    EXPECT_EQ(CookiesTo("/audio/" + KHash + ".mp3"), std::vector<std::string>{""});
    EXPECT_EQ(CookiesTo("/cover/c.jpg"), std::vector<std::string>{""});

    // Audio and cover from another host name.
    Svc.ClearRequests();
    const std::string second = "FEDCBA9876543210FEDCBA9876543210";
    Songs.SetPlayUrlBase("https://localhost:" + std::to_string(Svc.Port()));
    fields.Img = Other("/cover/c.jpg");
    Songs.SetSongFields(second, fields);
    ASSERT_EQ(Client.Download(1, QStringLiteral("歌二"), QStringLiteral("歌手"), QString::fromStdString(second)).End,
              TSongEnd::Saved);
    EXPECT_EQ(CookiesTo("/yy/index.php"), std::vector<std::string>{"kg_mid=MIDVALUE; token=TOKENVALUE"});
    EXPECT_EQ(CookiesTo("/audio/" + second + ".mp3"), std::vector<std::string>{""});
    EXPECT_EQ(CookiesTo("/cover/c.jpg"), std::vector<std::string>{""});
}

TEST_F(SignInTest, APastedHeaderGoesToThePlayInfoRequestToo) {
    Client.Service.SignIn = ReadCookieHeader(QStringLiteral("Cookie: kg_mid=MIDVALUE; userid=42")).Cookies;
    Songs.SetData(KHash, TFakeSongs::TData::Refused20010);
    Songs.SetInfo(KHash, TFakeSongs::TInfo::Url);
    ASSERT_EQ(Client.Download(0, QStringLiteral("歌"), QStringLiteral("歌手"), QString::fromStdString(KHash)).End,
              TSongEnd::Saved);
    EXPECT_EQ(CookiesTo("/yy/index.php"), std::vector<std::string>{"kg_mid=MIDVALUE; userid=42"});
    EXPECT_EQ(CookiesTo("/app/i/getSongInfo.php"), std::vector<std::string>{"kg_mid=MIDVALUE; userid=42"});
    EXPECT_EQ(CookiesTo("/audio/" + KHash + ".mp3"), std::vector<std::string>{""});
}

TEST_F(SignInTest, TheListRequestCarriesThemTheSharePageNot) {
    Client.Service.SignIn = FileCookies();
    const std::vector<TFakeSong> list{{KHash, "歌"}, {"FEDCBA9876543210FEDCBA9876543210", "歌二"}};
    Songs.ServeList(list, "歌单");
    Svc.ServeText("/share/page", TFakeSongs::SharePage({list[0]}));
    Client.GetOne(Svc.Url(QStringLiteral("/share/page?global_collection_id=abc")));
    EXPECT_EQ(CookiesTo("/share/page"), std::vector<std::string>{""});
    const std::vector<std::string> lists = CookiesTo("/zlist/list");
    ASSERT_FALSE(lists.empty());
    for (const std::string& sent : lists)
        EXPECT_EQ(sent, "kg_mid=MIDVALUE; token=TOKENVALUE");
}

TEST_F(SignInTest, WithoutASignInNothingIsSent) {
    ASSERT_EQ(Client.Download(0, QStringLiteral("歌"), QStringLiteral("歌手"), QString::fromStdString(KHash)).End,
              TSongEnd::Saved);
    EXPECT_EQ(CookiesTo("/yy/index.php"), std::vector<std::string>{""});
}

} // namespace
