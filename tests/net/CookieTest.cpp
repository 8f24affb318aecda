// TSimpleClass's cookie interface: SetCookies from a cookie text, the Cookies
// list, GetCookieValue, and the cookies set this way going out with the next
// request to their host.
#include "net/uSimpleClass.h"
#include "tests/support/FakeService.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class CookieTest : public ::testing::Test {
protected:
    CookieTest() { Svc.ServeRaw("/x", 200, "page", "application/octet-stream"); }
    QString PageUrl() const { return Svc.Url(QStringLiteral("/x")); }
    // The Cookie header of a GET of APath on the service.
    std::string CookieSentTo(const QString& APath) {
        Svc.ClearRequests();
        QString rs;
        S.HttpGet(Svc.Url(APath), rs, 0);
        const auto sent = Svc.Requests();
        return sent.size() == 1 ? sent[0].Header("Cookie") : "(no request)";
    }

    TFakeService Svc;
    TSimpleClass S;
};

TEST_F(CookieTest, StoredCookiesAreListedReadAndSentToTheirHost) {
    EXPECT_EQ(S.Cookies(), QString());
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "");

    S.SetCookies(QStringLiteral("a=1; b=2"), PageUrl());
    EXPECT_EQ(S.Cookies(), QStringLiteral("a=1;b=2"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("B")), QString());
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("c")), QString());
    // A cookie of the whole host: every path of it, the host itself included.
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "a=1; b=2");
    EXPECT_EQ(CookieSentTo(QStringLiteral("/other/page")), "a=1; b=2");

    // Another host's cookie is listed and readable but not sent here.
    S.SetCookies(QStringLiteral("z=9"), QStringLiteral("https://other.example/"));
    EXPECT_EQ(S.Cookies(), QStringLiteral("a=1;b=2;z=9"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("z")), QStringLiteral("9"));
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "a=1; b=2");
}

TEST_F(CookieTest, SameNameInAnotherCaseReplacesInPlace) {
    S.SetCookies(QStringLiteral("a=1"), PageUrl());
    S.SetCookies(QStringLiteral("A=3"), PageUrl());
    EXPECT_EQ(S.Cookies(), QStringLiteral("A=3"));

    S.SetCookies(QStringLiteral("b=2;c=4"), PageUrl());
    S.SetCookies(QStringLiteral("B=5"), Svc.BaseUrl()); // no path: the same host, path "/"
    EXPECT_EQ(S.Cookies(), QStringLiteral("A=3;B=5;c=4"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("b")), QString());
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("B")), QStringLiteral("5"));
}

TEST_F(CookieTest, ReadsTheTextAsACookieHeader) {
    struct TCase {
        const char* Name;
        QString Text;
        QString Expected; // Cookies() afterwards
    } cases[] = {
        {"trimmed names and values", QStringLiteral("  a =  1 ;b=2  "), QStringLiteral("a=1;b=2")},
        {"the value keeps further '='", QStringLiteral("t=x=y=="), QStringLiteral("t=x=y==")},
        {"commas split outside quotes only", QStringLiteral("d=\"q,r\", e=5;f=6,g=7"),
         QStringLiteral("d=\"q,r\";e=5;f=6;g=7")},
        {"attributes are cookies of their own", QStringLiteral("s=1; Path=/p; Expires=never"),
         QStringLiteral("s=1;Path=/p;Expires=never")},
        {"parts without a name are skipped", QStringLiteral(";;=x; lone ; ,h=8;  = y;"),
         QStringLiteral("h=8")},
        {"an empty value is kept", QStringLiteral("e="), QStringLiteral("e=")},
        {"UTF-8 text", QStringLiteral("名=值"), QStringLiteral("名=值")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimpleClass s;
        EXPECT_NO_THROW(s.SetCookies(c.Text, PageUrl()));
        EXPECT_EQ(s.Cookies(), c.Expected);
    }
}

TEST_F(CookieTest, EmptyOrMalformedInputStoresNothing) {
    // An empty URL has no host: nothing is accepted, nothing raised.
    EXPECT_NO_THROW(S.SetCookies(QStringLiteral("a=1"), QString()));
    EXPECT_EQ(S.Cookies(), QString());

    for (const QString& url : {QStringLiteral("not a url"), QStringLiteral("/relative/path"),
                               QStringLiteral("https://exa mple.com/"), QStringLiteral("https://[::1/x"),
                               QStringLiteral("http://"), QStringLiteral("mailto:a@b.test"),
                               QStringLiteral("https://h.test/%zz")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_THROW(S.SetCookies(QStringLiteral("a=1;b=2"), url), Exception);
        EXPECT_EQ(S.Cookies(), QString());
        // An empty text does nothing, whatever the URL.
        EXPECT_NO_THROW(S.SetCookies(QString(), url));
    }
    EXPECT_NO_THROW(S.SetCookies(QString(), PageUrl()));
    EXPECT_EQ(S.Cookies(), QString());
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "");
}

TEST_F(CookieTest, ExpiredCookiesAreDroppedBeforeReading) {
    // The store's clock stands still until the test moves it.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    std::atomic<qint64> elapsedMs{0};
    S.Fhttp->CookieManager().SetClock([&] { return start.addMSecs(elapsedMs.load()); });

    S.SetCookies(QStringLiteral("a=1"), PageUrl());
    Svc.ServeRedirect("/short", "/x", 302, {{"Set-Cookie", "brief=1; Max-Age=3"}});
    CookieSentTo(QStringLiteral("/short"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("brief")), QStringLiteral("1"));
    // Lives for its three seconds, to the millisecond: listed, read and sent.
    elapsedMs = 2999;
    EXPECT_EQ(S.Cookies(), QStringLiteral("a=1;brief=1"));
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "a=1; brief=1");
    // Then gone from everything.
    elapsedMs = 3000;
    EXPECT_EQ(CookieSentTo(QStringLiteral("/x")), "a=1");
    EXPECT_EQ(S.Cookies(), QStringLiteral("a=1"));
    EXPECT_EQ(S.GetCookieValue(QStringLiteral("brief")), QString());
}

} // namespace
