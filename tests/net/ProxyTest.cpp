// TSimpleClass's proxy settings against a real forward proxy (tinyproxy, run
// by the test on 127.0.0.1): plain HTTP forwarded, HTTPS tunnelled through
// CONNECT, proxy authentication, the environment's proxy when no host is set,
// and error texts that never carry the proxy password.
#include "net/uSimpleClass.h"
#include "tests/support/FakeService.h"
#include "tests/support/TinyProxy.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString ProxyUser = QStringLiteral("tivrel");
const QString ProxyPassword = QStringLiteral("Pw-4711-secret");
const QString WrongPassword = QStringLiteral("Wrong-0815-guess");

// Sets (or, with nullopt, removes) an environment variable for the life of
// the object.
class TEnvVar {
public:
    TEnvVar(const char* AName, std::optional<QByteArray> AValue) : FName(AName) {
        if (qEnvironmentVariableIsSet(AName))
            FOld = qgetenv(AName);
        if (AValue)
            qputenv(AName, *AValue);
        else
            qunsetenv(AName);
    }
    ~TEnvVar() {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;

private:
    const char* FName;
    std::optional<QByteArray> FOld;
};

// A plain HTTP service and an HTTPS one, each with "/page"; the session last,
// so that its connections close before the proxy stops.
class ProxyFixture {
protected:
    ProxyFixture(const QString& AUser = {}, const QString& APassword = {}) : Proxy(AUser, APassword) {
        Plain.ServeRaw("/page", 200, "plain page", "application/octet-stream");
        Secure.ServeRaw("/page", 200, "secure page", "application/octet-stream");
    }
    void UseProxy(const QString& AScheme, const QString& AUser = {}, const QString& APassword = {}) {
        S.Fproxy.Host = QStringLiteral("127.0.0.1");
        S.Fproxy.Port = Proxy.Port();
        S.Fproxy.Scheme = AScheme;
        S.Fproxy.UserName = AUser;
        S.Fproxy.Password = APassword;
        S.ChangeProxy();
    }
    QString Get(TFakeService& AService) {
        QString rs;
        S.HttpGet(AService.Url(QStringLiteral("/page")), rs, 0);
        return rs;
    }
    // Whether the last request to the plain service came through the proxy
    // (tinyproxy adds its Via header).
    bool LastPlainViaProxy() const {
        const auto sent = Plain.Requests();
        return !sent.empty() && sent.back().Header("Via").find("tinyproxy") != std::string::npos;
    }
    int Tunnels() const {
        return Proxy.Log().count(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(Secure.Port()));
    }

    TTinyProxy Proxy;
    TFakeService Plain{"server", true};
    TFakeService Secure;
    TSimpleClass S;
};

class ProxyTest : public ::testing::Test, public ProxyFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Proxy.Running()) << Proxy.Problem().toStdString(); }
};

class AuthProxyTest : public ::testing::Test, public ProxyFixture {
protected:
    AuthProxyTest() : ProxyFixture(ProxyUser, ProxyPassword) {}
    void SetUp() override { ASSERT_TRUE(Proxy.Running()) << Proxy.Problem().toStdString(); }
};

TEST_F(ProxyTest, ForwardsHttpAndTunnelsHttps) {
    for (const QString& scheme : {QStringLiteral("http"), QString()}) {
        SCOPED_TRACE("scheme '" + scheme.toStdString() + "'");
        UseProxy(scheme);
        EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
        EXPECT_TRUE(LastPlainViaProxy());
        EXPECT_EQ(Get(Secure), QStringLiteral("secure page"));
    }
    // The tunnel may serve both rounds (the same proxy, spelled two ways).
    EXPECT_GE(Tunnels(), 1);
    // A POST goes the same way, with its body.
    Plain.Server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got:" + req.body, "application/octet-stream");
    });
    QString rs;
    S.HttpPost(Plain.Url(QStringLiteral("/echo")), QStringLiteral("a=1&b=x y"), rs, 0);
    EXPECT_EQ(rs, QStringLiteral("got:a=1&b=x+y"));
    EXPECT_TRUE(LastPlainViaProxy());
}

TEST_F(ProxyTest, SettingsApplyOnlyThroughChangeProxyAndEmptyHostMeansTheEnvironment) {
    // The environment names no proxy: requests go straight to the service.
    TEnvVar httpProxy("http_proxy", std::nullopt), httpsProxy("https_proxy", std::nullopt),
        httpsProxyUpper("HTTPS_PROXY", std::nullopt), allProxy("all_proxy", std::nullopt),
        allProxyUpper("ALL_PROXY", std::nullopt), noProxy("no_proxy", std::nullopt),
        noProxyUpper("NO_PROXY", std::nullopt);

    S.Fproxy.Host = QStringLiteral("127.0.0.1");
    S.Fproxy.Port = Proxy.Port();
    EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
    EXPECT_FALSE(LastPlainViaProxy()); // not handed over yet

    S.ChangeProxy();
    EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
    EXPECT_TRUE(LastPlainViaProxy());

    S.Fproxy = TProxySettings();
    EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
    EXPECT_TRUE(LastPlainViaProxy()); // still the one handed over
    S.ChangeProxy();
    EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
    EXPECT_FALSE(LastPlainViaProxy());

    // With no host of its own the session follows the environment.
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(Proxy.Port());
    {
        TEnvVar viaEnv("http_proxy", proxyUrl);
        EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
        EXPECT_TRUE(LastPlainViaProxy());
    }
    // An explicit proxy takes every host, whatever no_proxy says.
    {
        TEnvVar bypass("no_proxy", QByteArray("127.0.0.1,localhost"));
        UseProxy(QStringLiteral("http"));
        EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
        EXPECT_TRUE(LastPlainViaProxy());
    }
}

TEST_F(AuthProxyTest, GivesTheCredentialsToTheProxy) {
    UseProxy(QStringLiteral("http"), ProxyUser, ProxyPassword);
    EXPECT_EQ(Get(Plain), QStringLiteral("plain page"));
    EXPECT_TRUE(LastPlainViaProxy());
    EXPECT_EQ(Get(Secure), QStringLiteral("secure page"));
    EXPECT_EQ(Tunnels(), 1);
}

TEST_F(AuthProxyTest, RefusedCredentialsGiveATextWithoutThePassword) {
    struct TCase {
        const char* Name;
        QString User, Password;
    } cases[] = {
        {"wrong password", ProxyUser, WrongPassword},
        {"no user name", QString(), ProxyPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        UseProxy(QStringLiteral("http"), c.User, c.Password);
        Plain.ClearRequests();
        Secure.ClearRequests();
        // Plain HTTP: the proxy's refusal (tinyproxy answers a missing login
        // with 407 and a wrong one with 401) as its status text.
        QString plain;
        IHTTPResponse resp;
        S.HttpGet(Plain.Url(QStringLiteral("/page")), plain, resp, 0);
        ASSERT_TRUE(resp);
        const int status = resp->StatusCode();
        EXPECT_TRUE(status == 407 || status == 401) << status;
        EXPECT_EQ(plain, resp->StatusText());
        EXPECT_EQ(plain, status == 407 ? QStringLiteral("Proxy Authentication Required")
                                       : QStringLiteral("Unauthorized"));
        // HTTPS: the proxy refuses the tunnel, and the error text says so,
        // with the proxy's answer.
        const QString secure = Get(Secure);
        EXPECT_TRUE(secure.contains(QStringLiteral("CONNECT tunnel failed"))) << secure.toStdString();
        EXPECT_TRUE(secure.contains(QRegularExpression(QStringLiteral("\\b40[17]\\b")))) << secure.toStdString();
        EXPECT_FALSE(secure.contains(c.Password)) << secure.toStdString();
        EXPECT_TRUE(Plain.Requests().empty());
        EXPECT_TRUE(Secure.Requests().empty());
    }
}

TEST(ProxyErrorTest, UnreachableProxyGivesAnErrorTextWithoutThePassword) {
    TRefusedPort refused;
    TFakeService secure;
    secure.ServeRaw("/page", 200, "secure page", "application/octet-stream");
    TSimpleClass s;
    s.Fproxy = {QStringLiteral("127.0.0.1"), refused.Port(), QStringLiteral("http"), ProxyUser,
                ProxyPassword};
    s.ChangeProxy();
    for (const QString& url : {secure.Url(QStringLiteral("/page")), refused.Url(QStringLiteral("/page"))}) {
        SCOPED_TRACE(url.toStdString());
        QString rs;
        IHTTPResponse resp;
        s.HttpGet(url, rs, resp, 0);
        // The proxy is what could not be reached, whatever the service.
        EXPECT_TRUE(rs.contains(QRegularExpression(QStringLiteral("connect.*port %1\\b").arg(refused.Port()),
                                                   QRegularExpression::CaseInsensitiveOption)))
            << rs.toStdString();
        EXPECT_FALSE(rs.contains(ProxyPassword)) << rs.toStdString();
        EXPECT_FALSE(resp);
    }
    EXPECT_TRUE(secure.Requests().empty());
}

} // namespace
