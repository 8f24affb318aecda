#include "tests/support/FakeService.h"

#include <stdexcept>
#include <strings.h>

#ifndef TIVREL_TEST_DATA_DIR
#error "TIVREL_TEST_DATA_DIR must be defined"
#endif

std::string TRecordedRequest::Header(const std::string& AName) const
{
    for (const auto& h : Headers)
        if (strcasecmp(h.first.c_str(), AName.c_str()) == 0)
            return h.second;
    return {};
}

QString TestDataPath(const QString& AName)
{
    return QStringLiteral(TIVREL_TEST_DATA_DIR "/") + AName;
}

TFakeService::TFakeService(const std::string& ACertName, bool APlainHttp) : FPlain(APlainHttp)
{
    if (APlainHttp) {
        FServer = std::make_unique<httplib::Server>();
    } else {
        const std::string dir = TIVREL_TEST_DATA_DIR "/";
        FServer = std::make_unique<httplib::SSLServer>((dir + ACertName + ".pem").c_str(),
                                                       (dir + ACertName + ".key").c_str());
    }
    if (!FServer->is_valid())
        throw std::runtime_error("fake service: bad certificate " + ACertName);
    FServer->set_keep_alive_max_count(100);
    FServer->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        TRecordedRequest r;
        r.Method = req.method;
        r.Path = req.path;
        r.Target = req.target;
        r.Body = req.body;
        r.Headers = req.headers;
        r.Params = req.params;
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(std::move(r));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("fake service: cannot bind");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // bind_to_any_port already listens: connections queue until accepted.
}

TFakeService::~TFakeService()
{
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TFakeService::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FPlain ? QStringLiteral("http") : QStringLiteral("https")).arg(FPort);
}

void TFakeService::ServeText(const std::string& APath, const std::string& ABody, const std::string& AContentType,
                             int AStatus)
{
    FServer->Get(APath, [ABody, AContentType, AStatus](const httplib::Request&, httplib::Response& res) {
        res.status = AStatus;
        res.set_content(ABody, AContentType.c_str());
    });
}

std::vector<TRecordedRequest> TFakeService::Requests() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

std::vector<TRecordedRequest> TFakeService::RequestsTo(const std::string& APath) const
{
    std::vector<TRecordedRequest> out;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        if (r.Path == APath)
            out.push_back(r);
    return out;
}

void TFakeService::ClearRequests()
{
    std::lock_guard<std::mutex> lock(FLock);
    FRequests.clear();
}
