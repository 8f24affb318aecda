#pragma once
// The fake music service of the tests: an HTTPS server (cpp-httplib over
// OpenSSL) on 127.0.0.1 at an ephemeral port, with a certificate of the test
// CA. Each test registers the answers it needs through Server() and reads back
// what arrived through Requests().
#include <QString>

#include <httplib.h>

#include <atomic>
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

    // Registers a GET route answering with a fixed body.
    void ServeText(const std::string& APath, const std::string& ABody,
                   const std::string& AContentType = "text/html; charset=utf-8", int AStatus = 200);

    std::vector<TRecordedRequest> Requests() const;
    std::vector<TRecordedRequest> RequestsTo(const std::string& APath) const;
    void ClearRequests();

    TFakeService(const TFakeService&) = delete;
    TFakeService& operator=(const TFakeService&) = delete;

private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    bool FPlain = false;
    mutable std::mutex FLock;
    std::vector<TRecordedRequest> FRequests;
};

// Absolute path of a file of tests/data.
QString TestDataPath(const QString& AName);
