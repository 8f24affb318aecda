// Connections kept and shared by the HTTP clients: two sessions on one host
// share a connection but never their cookies or headers; a GET whose kept
// connection died is sent again on a new one; a POST, PUT or any other request
// but GET and HEAD never goes on a kept connection and leaves none behind; proxied and direct requests, and
// requests through one proxy with other credentials, never share one; the
// connections stay for the transfer thread's idle time after the last session.
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TinyProxy.h"

#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a server saw of one request: the client's port (one per connection)
// and a header.
struct TSeen {
    int Port = 0;
    std::string Header;
};

// Records every request to APath of AServer: the remote port and AHeader.
class TSeenLog {
public:
    void Record(const httplib::Request& AReq, const char* AHeader) {
        std::lock_guard<std::mutex> lock(FLock);
        FSeen.push_back({AReq.remote_port, AReq.get_header_value(AHeader)});
    }
    std::vector<TSeen> Seen() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FSeen;
    }

private:
    mutable std::mutex FLock;
    std::vector<TSeen> FSeen;
};

std::string Text(const IHTTPResponse& AResponse) {
    return AResponse->ContentBytes().toStdString();
}

// ---- two sessions on one host --------------------------------------------------

TEST(ConnectionSharingTest, SessionsShareTheConnectionButNotCookiesOrHeaders) {
    TFakeService svc;
    TSeenLog cookies, agents;
    svc.Server().Get("/login", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=" + req.get_param_value("name") + "; Path=/");
        res.set_content("in", "text/plain");
    });
    svc.Server().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        cookies.Record(req, "Cookie");
        agents.Record(req, "User-Agent");
        res.set_content("page", "text/plain");
    });
    TNetHTTPClient clients[2];
    clients[0].SetUserAgent(QStringLiteral("agent-a"));
    clients[1].SetUserAgent(QStringLiteral("agent-b"));
    struct TStep {
        int Client;
        const char* Path;
        const char* CookieSent; // at /page
    } steps[] = {
        {0, "/page", ""},
        {0, "/login?name=alice", nullptr},
        {1, "/page", ""},
        {0, "/page", "session=alice"},
        {1, "/login?name=bob", nullptr},
        {1, "/page", "session=bob"},
        {0, "/page", "session=alice"},
    };
    std::vector<std::string> expectedCookies, expectedAgents;
    for (const TStep& s : steps) {
        SCOPED_TRACE(std::string(s.Path) + " by client " + std::to_string(s.Client));
        EXPECT_EQ(clients[s.Client].Get(svc.Url(QString::fromLatin1(s.Path)))->StatusCode(), 200);
        if (s.CookieSent) {
            expectedCookies.push_back(s.CookieSent);
            expectedAgents.push_back(s.Client == 0 ? "agent-a" : "agent-b");
        }
    }
    const std::vector<TSeen> seenCookies = cookies.Seen();
    const std::vector<TSeen> seenAgents = agents.Seen();
    ASSERT_EQ(seenCookies.size(), expectedCookies.size());
    for (size_t i = 0; i < seenCookies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seenCookies[i].Header, expectedCookies[i]);
        EXPECT_EQ(seenAgents[i].Header, expectedAgents[i]);
        // One after the other on one host: one connection for every request.
        EXPECT_EQ(seenCookies[i].Port, seenCookies[0].Port);
    }
    EXPECT_EQ(clients[1].CookieManager().Cookies().size(), 1);
    EXPECT_EQ(clients[1].CookieManager().Cookies().value(0).Value, QStringLiteral("bob"));
}

// ---- requests that must not be sent twice ----------------------------------------

TEST(ConnectionSharingTest, PostAndPutGoOnANewConnectionThatIsNotKept) {
    TFakeService svc;
    TSeenLog log;
    const auto answer = [&](const httplib::Request& req, httplib::Response& res) {
        log.Record(req, "Content-Length");
        res.set_content("ok", "text/plain");
    };
    svc.Server().Get("/x", answer);
    svc.Server().Post("/x", answer);
    svc.Server().Put("/x", answer);
    svc.Server().Delete("/x", answer);
    TNetHTTPClient client, other;
    struct TStep {
        TNetHTTPClient* Client;
        const char* Method;
        TNetRequestBody Body;
        bool OnFirstConnection; // else on a connection no request used before
    } steps[] = {
        {&client, "GET", {}, true},
        {&client, "POST", TNetRequestBody::FromBytes("a=1"), false},
        {&client, "GET", {}, true},
        {&client, "PUT", TNetRequestBody::FromBytes("b=2"), false},
        {&other, "POST", TNetRequestBody::FromParts({{QStringLiteral("f"), "1", {}, {}}}), false},
        {&client, "DELETE", {}, false},
        {&other, "GET", {}, true},
    };
    for (const TStep& s : steps)
        EXPECT_EQ(
            Text(s.Client->Execute(QString::fromLatin1(s.Method), svc.Url(QStringLiteral("/x")), s.Body)),
            "ok");
    const std::vector<TSeen> seen = log.Seen();
    ASSERT_EQ(seen.size(), std::size(steps));
    std::set<int> earlier;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + steps[i].Method);
        if (steps[i].OnFirstConnection)
            EXPECT_EQ(seen[i].Port, seen[0].Port);
        else
            EXPECT_EQ(earlier.count(seen[i].Port), 0u);
        earlier.insert(seen[i].Port);
    }
}

// Kept connections and the shared TLS sessions change nothing about which
// servers are trusted: a server whose certificate names another host is
// refused on every request, by every session, while good connections are kept
// and while new connections to the good server resume TLS sessions.
TEST(ConnectionSharingTest, CertificateChecksHoldWhileConnectionsAreKept) {
    TFakeService good, wrongName("otherhost");
    for (TFakeService* svc : {&good, &wrongName}) {
        svc->Server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        svc->Server().Post("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
    }
    TNetHTTPClient clients[2];
    struct TStep {
        int Client;
        TFakeService* Service;
        const char* Method; // a POST always makes a new connection
        bool Accepted;
    } steps[] = {
        {0, &good, "GET", true},       {0, &wrongName, "GET", false}, {1, &wrongName, "GET", false},
        {1, &good, "GET", true},       {1, &good, "POST", true},      {0, &wrongName, "POST", false},
        {1, &wrongName, "GET", false}, {0, &good, "GET", true},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(std::string(s.Method) + (s.Service == &good ? " good" : " wrong name") + " by client " +
                     std::to_string(s.Client));
        const TNetRequestBody body =
            std::string(s.Method) == "POST" ? TNetRequestBody::FromBytes("v") : TNetRequestBody();
        bool accepted = false;
        try {
            accepted = Text(clients[s.Client].Execute(QString::fromLatin1(s.Method),
                                                      s.Service->Url(QStringLiteral("/x")), body)) == "ok";
        } catch (const ENetHTTPClientException&) {
        }
        EXPECT_EQ(accepted, s.Accepted);
    }
    EXPECT_TRUE(wrongName.Requests().empty()); // refused before any request was sent
}

// A plain HTTP server on 127.0.0.1 that keeps connections open (HTTP/1.1)
// and misbehaves on the first one as scripted. Logs "METHOD /path" per
// connection in the order the connections came.
class TScriptedServer {
public:
    enum class TMode {
        HangUpOnSecondRequest, // reads the first connection's second request, closes without an answer
        CloseAfterFirstAnswer, // closes the first connection right after its first answer
    };
    explicit TScriptedServer(TMode AMode) : FMode(AMode) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("scripted server: cannot listen");
        FPort = ntohs(addr.sin_port);
        FAcceptor = std::thread([this] { Accept(); });
    }
    ~TScriptedServer() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStopping = true;
            for (int fd : FOpen)
                ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(FListen, SHUT_RDWR); // ends accept()
        FAcceptor.join();
        for (std::thread& t : FConnections)
            t.join();
        ::close(FListen);
    }
    QString Url(const char* APath) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
    }
    std::vector<std::vector<std::string>> Log() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FLog;
    }

private:
    void Accept() {
        for (int index = 0;; ++index) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> lock(FLock);
            if (fd < 0 || FStopping) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            FOpen.insert(fd);
            FLog.emplace_back();
            FConnections.emplace_back([this, fd, index] { Serve(fd, index); });
        }
    }
    // One request: "METHOD /path", its body read past; empty at the end.
    static std::string ReadRequest(int AFd, std::string& ABuffer) {
        size_t end;
        while ((end = ABuffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[4096];
            const ssize_t n = ::recv(AFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            ABuffer.append(chunk, size_t(n));
        }
        const std::string head = ABuffer.substr(0, end);
        size_t length = 0;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos)
            length = std::stoul(head.substr(at + 16));
        while (ABuffer.size() < end + 4 + length) {
            char chunk[4096];
            const ssize_t n = ::recv(AFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            ABuffer.append(chunk, size_t(n));
        }
        ABuffer.erase(0, end + 4 + length);
        return head.substr(0, head.find(" HTTP/"));
    }
    void Serve(int AFd, int AIndex) {
        std::string buffer;
        for (int request = 0;; ++request) {
            const std::string line = ReadRequest(AFd, buffer);
            if (line.empty())
                break;
            {
                std::lock_guard<std::mutex> lock(FLock);
                FLog[size_t(AIndex)].push_back(line);
            }
            if (AIndex == 0 && request == 1 && FMode == TMode::HangUpOnSecondRequest)
                break;
            const std::string body = "answer to " + line;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            if (::send(AFd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size()))
                break;
            if (AIndex == 0 && FMode == TMode::CloseAfterFirstAnswer)
                break;
        }
        std::lock_guard<std::mutex> lock(FLock);
        FOpen.erase(AFd);
        ::close(AFd);
    }

    const TMode FMode;
    int FListen = -1;
    int FPort = 0;
    mutable std::mutex FLock;
    bool FStopping = false;
    std::set<int> FOpen;
    std::vector<std::vector<std::string>> FLog;
    std::thread FAcceptor;
    std::vector<std::thread> FConnections; // acceptor only, until it has ended
};

TEST(ConnectionSharingTest, AKeptConnectionThatDiedIsReplacedForAGetOnly) {
    using TMode = TScriptedServer::TMode;
    struct TCase {
        const char* Name;
        TMode Mode;
        const char* Method; // of the second request, to /b
        std::vector<std::vector<std::string>> Log;
    } cases[] = {
        // libcurl sends the GET again on a new connection: no error.
        {"GET, hang-up without an answer",
         TMode::HangUpOnSecondRequest,
         "GET",
         {{"GET /a", "GET /b"}, {"GET /b"}}},
        {"GET, connection closed while kept", TMode::CloseAfterFirstAnswer, "GET", {{"GET /a"}, {"GET /b"}}},
        // A POST goes on a new connection from the start and is sent once.
        {"POST", TMode::HangUpOnSecondRequest, "POST", {{"GET /a"}, {"POST /b"}}},
        {"PUT", TMode::HangUpOnSecondRequest, "PUT", {{"GET /a"}, {"PUT /b"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Mode);
        TNetHTTPClient client;
        EXPECT_EQ(Text(client.Get(server.Url("/a"))), "answer to GET /a");
        const TNetRequestBody body =
            std::string(c.Method) == "GET" ? TNetRequestBody() : TNetRequestBody::FromBytes("v=1");
        std::string answer;
        try {
            answer = Text(client.Execute(QString::fromLatin1(c.Method), server.Url("/b"), body));
        } catch (const ENetHTTPClientException& e) {
            answer = "error: " + e.Message().toStdString();
        }
        EXPECT_EQ(answer, std::string("answer to ") + c.Method + " /b");
        EXPECT_EQ(server.Log(), c.Log);
    }
}

// ---- proxies ---------------------------------------------------------------------

TProxySettings ProxyAt(int APort, const char* AUser = "", const char* APassword = "") {
    TProxySettings p;
    p.Host = QStringLiteral("127.0.0.1");
    p.Port = APort;
    p.Scheme = QStringLiteral("http");
    p.UserName = QString::fromLatin1(AUser);
    p.Password = QString::fromLatin1(APassword);
    return p;
}

TEST(ConnectionSharingTest, ProxiedAndDirectRequestsNeverShareAConnection) {
    TTinyProxy proxy;
    ASSERT_TRUE(proxy.Running()) << proxy.Problem().toStdString();
    TFakeService plain("server", true), secure;
    TSeenLog plainLog, secureLog;
    plain.Server().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        plainLog.Record(req, "Via"); // tinyproxy's mark on what it forwards
        res.set_content("plain", "text/plain");
    });
    secure.Server().Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        secureLog.Record(req, "Via"); // never seen inside a tunnel
        res.set_content("secure", "text/plain");
    });
    // Client 0 goes direct, client 1 through the proxy, client 2 changes
    // between the two from one request to the next.
    TNetHTTPClient clients[3];
    clients[1].SetProxySettings(ProxyAt(proxy.Port()));
    const bool proxiedSteps[] = {false, true, false, true, true, false, false, true};
    const int clientOf[] = {0, 1, 2, 2, 1, 0, 2, 2};
    for (TFakeService* svc : {&plain, &secure}) {
        for (size_t i = 0; i < std::size(proxiedSteps); ++i) {
            TNetHTTPClient& c = clients[clientOf[i]];
            if (clientOf[i] == 2)
                c.SetProxySettings(proxiedSteps[i] ? ProxyAt(proxy.Port()) : TProxySettings{});
            EXPECT_EQ(c.Get(svc->Url(QStringLiteral("/page")))->StatusCode(), 200);
        }
    }
    for (TSeenLog* log : {&plainLog, &secureLog}) {
        SCOPED_TRACE(log == &plainLog ? "plain" : "secure");
        const std::vector<TSeen> seen = log->Seen();
        ASSERT_EQ(seen.size(), std::size(proxiedSteps));
        std::set<int> direct, proxied;
        for (size_t i = 0; i < seen.size(); ++i) {
            (proxiedSteps[i] ? proxied : direct).insert(seen[i].Port);
            if (log == &plainLog) {
                EXPECT_EQ(seen[i].Header.find("tinyproxy") != std::string::npos, proxiedSteps[i]) << i;
            }
        }
        EXPECT_EQ(direct.size(), 1u); // the direct requests share one connection
        for (int port : proxied)
            EXPECT_EQ(direct.count(port), 0u) << port;
    }
    EXPECT_GE(proxy.Log().count(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(secure.Port())), 1);
}

TEST(ConnectionSharingTest, AProxyConnectionIsSharedOnlyWithTheSameCredentials) {
    // A forward proxy for plain HTTP that answers itself: it sees each
    // session's connection and credentials.
    TFakeService proxy("server", true);
    TSeenLog log;
    proxy.Server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        log.Record(req, "Proxy-Authorization");
        res.set_content("via proxy", "text/plain");
    });
    struct TSession {
        const char* User;
        const char* Password;
        int Group; // sessions of one group may share connections
    } sessions[] = {
        {"anna", "pw-1", 0}, {"anna", "pw-1", 0}, {"bert", "pw-2", 1}, {"anna", "pw-3", 2}, {"", "", 3}};
    std::vector<std::unique_ptr<TNetHTTPClient>> clients;
    for (const TSession& s : sessions) {
        clients.push_back(std::make_unique<TNetHTTPClient>());
        clients.back()->SetProxySettings(ProxyAt(proxy.Port(), s.User, s.Password));
    }
    const int order[] = {0, 2, 3, 4, 1, 0, 4, 2, 3, 1};
    for (int i : order)
        EXPECT_EQ(Text(clients[size_t(i)]->Get(QStringLiteral("http://origin.test/page"))), "via proxy");
    const std::vector<TSeen> seen = log.Seen();
    ASSERT_EQ(seen.size(), std::size(order));
    std::map<int, int> portOfGroup;
    std::map<int, int> groupOfPort;
    for (size_t i = 0; i < seen.size(); ++i) {
        const TSession& s = sessions[order[i]];
        SCOPED_TRACE(std::to_string(i) + ": " + s.User + "/" + s.Password);
        const QByteArray credentials = QByteArray(s.User) + ':' + s.Password;
        EXPECT_EQ(seen[i].Header, *s.User ? "Basic " + credentials.toBase64().toStdString() : std::string());
        // A group keeps to one connection, and no connection serves two groups.
        EXPECT_EQ(portOfGroup.emplace(s.Group, seen[i].Port).first->second, seen[i].Port);
        EXPECT_EQ(groupOfPort.emplace(seen[i].Port, s.Group).first->second, s.Group);
    }
}

// ---- the idle time of the transfer thread ----------------------------------------

// Sets the idle time for one test and leaves none behind: the thread that
// waits it out ends with the test.
class TIdleTimeFor {
public:
    explicit TIdleTimeFor(std::chrono::milliseconds AValue) : FBefore(TTransferThread::IdleTime()) {
        TTransferThread::SetIdleTime(AValue);
    }
    ~TIdleTimeFor() {
        TTransferThread::SetIdleTime(FBefore);
        TTransferThread::EndIdle();
        NetHttpResetAbort();
    }
    TIdleTimeFor(const TIdleTimeFor&) = delete;
    TIdleTimeFor& operator=(const TIdleTimeFor&) = delete;

private:
    std::chrono::milliseconds FBefore;
};

TEST(ConnectionSharingTest, TheLastSessionsConnectionStaysForTheIdleTime) {
    using namespace std::chrono_literals;
    enum class TBetween {
        Nothing,     // the next session comes at once
        EndIdle,     // the idle thread is ended before it comes
        IdleTimeOut, // the idle time passes before it comes
        AbortAll,    // NetHttpAbortAll (program exit) before it comes
    };
    struct TCase {
        const char* Name;
        std::chrono::milliseconds IdleTime;
        TBetween Between;
        bool SameConnection;
    } cases[] = {
        {"no idle time", 0ms, TBetween::Nothing, false},
        {"within the idle time", 60s, TBetween::Nothing, true},
        {"ended while idle", 60s, TBetween::EndIdle, false},
        {"idle time over", 50ms, TBetween::IdleTimeOut, false},
        {"aborted while idle", 60s, TBetween::AbortAll, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeService svc;
        svc.ServeText("/x", "ok", "text/plain");
        const TIdleTimeFor idle(c.IdleTime);
        EXPECT_EQ(Text(TNetHTTPClient().Get(svc.Url(QStringLiteral("/x")))), "ok");
        // Nobody holds the thread now: it waits out its idle time, if any.
        if (c.Between != TBetween::IdleTimeOut)
            EXPECT_EQ(TTransferThread::Running(), c.IdleTime.count() > 0);
        switch (c.Between) {
        case TBetween::Nothing:
            break;
        case TBetween::EndIdle:
            TTransferThread::EndIdle();
            EXPECT_FALSE(TTransferThread::Running());
            break;
        case TBetween::IdleTimeOut:
            EXPECT_TRUE(QTest::qWaitFor([] { return !TTransferThread::Running(); }, 10000));
            break;
        case TBetween::AbortAll:
            NetHttpAbortAll();
            EXPECT_TRUE(QTest::qWaitFor([] { return !TTransferThread::Running(); }, 10000));
            NetHttpResetAbort();
            break;
        }
        EXPECT_EQ(Text(TNetHTTPClient().Get(svc.Url(QStringLiteral("/x")))), "ok");
        EXPECT_EQ(svc.Connections(), c.SameConnection ? 1 : 2);
    }
}

// A holder that is no session (a download run) keeps the connections of the
// sessions that come and go meanwhile, with no idle time at all.
TEST(ConnectionSharingTest, AHolderKeepsTheConnectionsBetweenSessions) {
    TFakeService svc;
    svc.ServeText("/x", "ok", "text/plain");
    const TIdleTimeFor idle(std::chrono::milliseconds(0));
    {
        const std::shared_ptr<TTransferThread> held = TTransferThread::Hold();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Text(TNetHTTPClient().Get(svc.Url(QStringLiteral("/x")))), "ok");
        EXPECT_EQ(svc.Connections(), 1);
        EXPECT_TRUE(TTransferThread::Running());
    }
    EXPECT_FALSE(TTransferThread::Running());
    EXPECT_EQ(Text(TNetHTTPClient().Get(svc.Url(QStringLiteral("/x")))), "ok");
    EXPECT_EQ(svc.Connections(), 2);
}

} // namespace
