#pragma once
// The fake music service of the tests: an HTTPS server (cpp-httplib over
// OpenSSL) on 127.0.0.1 at an ephemeral port, with a certificate of the test
// CA. Each test registers the answers it needs through Server() and reads back
// what arrived through Requests().
#include <QString>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TRecordedRequest {
    std::string Method;
    std::string Path;   // path without the query
    std::string Target; // path with the query, as sent
    std::string Body;
    httplib::Headers Headers;
    httplib::Params Params;
    int RemotePort = 0; // the client's port: one per connection
    std::string Header(const std::string& AName) const;
};

class TFakeService {
public:
    // ACertName: "server" (127.0.0.1 and localhost) or "otherhost" (a
    // certificate for another host name). APlainHttp: serve plain HTTP.
    explicit TFakeService(const std::string& ACertName = "server", bool APlainHttp = false);
    ~TFakeService();

    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>"
    QString BaseUrl() const;
    QString Url(const QString& APath) const { return BaseUrl() + APath; }

    httplib::Server& Server() { return *FServer; }

    // Stops answering, its connections cut, as a network that went away;
    // Restart answers again on the same port with the same routes.
    void Stop();
    void Restart();

    // Registers a GET route answering with a fixed body.
    void ServeText(const std::string& APath, const std::string& ABody,
                   const std::string& AContentType = "text/html; charset=utf-8", int AStatus = 200);

    // Registers a GET route answering with exactly these bytes and headers. The
    // server compresses textual content types by itself when the client
    // accepts gzip; use application/octet-stream for bytes that must arrive as
    // given.
    void ServeRaw(const std::string& APath, int AStatus, const std::string& ABody, const std::string& AContentType,
                  const httplib::Headers& AHeaders = {});
    // Registers a GET route answering with a redirect to ALocation (absolute
    // or relative), plus extra headers such as Set-Cookie.
    void ServeRedirect(const std::string& APath, const std::string& ALocation, int AStatus = 302,
                       const httplib::Headers& AHeaders = {});

    std::vector<TRecordedRequest> Requests() const;
    std::vector<TRecordedRequest> RequestsTo(const std::string& APath) const;
    void ClearRequests();
    // The connections the recorded requests came on (told apart by the
    // client's port).
    int Connections() const;

    TFakeService(const TFakeService&) = delete;
    TFakeService& operator=(const TFakeService&) = delete;

private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    bool FPlain = false;
    mutable std::mutex FLock;
    std::vector<TRecordedRequest> FRequests;
    // A copy of the descriptor of each open connection by the client's port,
    // to close them when the service stops (under FLock).
    std::map<int, int> FConnections;
    void NoteConnection(int APeerPort);
    void Listen();
    void CloseConnections();
};

// Absolute path of a file of tests/data.
QString TestDataPath(const QString& AName);

// ABytes in the gzip format.
std::string GzipForTests(const std::string& ABytes);

// A port on 127.0.0.1 that refuses connections: bound, never listening, for
// as long as the object lives.
class TRefusedPort {
public:
    TRefusedPort();
    ~TRefusedPort();
    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" + APath
    QString Url(const QString& APath = QStringLiteral("/")) const;
    TRefusedPort(const TRefusedPort&) = delete;
    TRefusedPort& operator=(const TRefusedPort&) = delete;

private:
    int FSocket = -1;
    int FPort = 0;
};
