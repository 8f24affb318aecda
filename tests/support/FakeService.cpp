#include "tests/support/FakeService.h"
#include "platform/RaceAnnotations.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#ifndef TIVREL_TEST_DATA_DIR
#error "TIVREL_TEST_DATA_DIR must be defined"
#endif

// Ignores case, as HTTP header names do, and returns the first match. A missing header and an
// empty one both give an empty string.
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

namespace {

// httplib's own thread pool, whose threads are not checked by
// ThreadSanitizer while they serve a connection: Debian's cpp-httplib library
// is built without it, and the service is the tests' stand-in, sharing no
// memory with the code under test (only sockets). Locks and atomics still
// count, so what the handlers hand to a test through them stays ordered.
class TUncheckedQueue : public httplib::TaskQueue {
public:
    explicit TUncheckedQueue(size_t AThreads) : FPool(AThreads) {}
    void enqueue(std::function<void()> AJob) override {
        // The wrapper runs on the pool thread, so checking is switched off and on again for the
        // thread that serves the connection, not the one that queues it.
        FPool.enqueue([AJob = std::move(AJob)] {
            RaceIgnoreBegin();
            AJob();
            RaceIgnoreEnd();
        });
    }
    void shutdown() override { FPool.shutdown(); }

private:
    httplib::ThreadPool FPool;
};

// The port of a socket's own end (APeer false) or of the other end, 0 for
// anything that is not a connected IPv4 socket.
int SocketPort(int AFd, bool APeer)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int rc = APeer ? ::getpeername(AFd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getsockname(AFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return rc == 0 && addr.sin_family == AF_INET ? ntohs(addr.sin_port) : 0;
}

// A copy (dup) of this process's descriptor of the connection from the
// client's port APeerPort to the service's port APort, -1 if there is none.
// Called while the connection serves a request, so its descriptor cannot be
// closed and taken by another socket meanwhile.
int DupConnection(int APort, int APeerPort)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int copy = -1;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && fd != ::dirfd(dir) && SocketPort(fd, false) == APort &&
            SocketPort(fd, true) == APeerPort) {
            copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            break;
        }
    }
    ::closedir(dir);
    return copy;
}

// True once the connection behind AFd has ended on either side.
bool ConnectionEnded(int AFd)
{
    pollfd p{AFd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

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
    FServer->new_task_queue = [] { return new TUncheckedQueue(CPPHTTPLIB_THREAD_POOL_COUNT); };
    FServer->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        TRecordedRequest r;
        r.Method = req.method;
        r.Path = req.path;
        r.Target = req.target;
        r.Body = req.body;
        r.Headers = req.headers;
        r.Params = req.params;
        r.RemotePort = req.remote_port;
        std::lock_guard<std::mutex> lock(FLock);
        NoteConnection(req.remote_port);
        FRequests.push_back(std::move(r));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("fake service: cannot bind");
    Listen();
}

void TFakeService::Listen() {
    FThread = std::thread([this] {
        RaceIgnoreBegin(); // the accept loop: httplib's code only
        FServer->listen_after_bind();
        RaceIgnoreEnd();
    });
    // bind_to_any_port already listens: connections queue until accepted. But
    // stop() only takes effect once the accept loop runs, so wait for it: a
    // service that got no request would otherwise never stop.
    while (!FServer->is_running())
        std::this_thread::yield();
}

void TFakeService::Stop() {
    FServer->stop();
    CloseConnections();
    if (FThread.joinable())
        FThread.join();
    CloseConnections();
}

void TFakeService::Restart() {
    if (!FServer->bind_to_port("127.0.0.1", FPort))
        throw std::runtime_error("fake service: cannot bind its port again");
    Listen();
}

TFakeService::~TFakeService()
{
    FServer->stop();
    // httplib's threads wait out the keep-alive time of every open connection
    // before they end; cut them all at once.
    CloseConnections();
    if (FThread.joinable())
        FThread.join();
    CloseConnections(); // any a request noted while the service stopped
}

void TFakeService::CloseConnections()
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& c : FConnections) {
        ::shutdown(c.second, SHUT_RDWR);
        ::close(c.second);
    }
    FConnections.clear();
}

void TFakeService::NoteConnection(int APeerPort)
{
    const auto known = FConnections.find(APeerPort);
    if (known != FConnections.end() && !ConnectionEnded(known->second))
        return;
    // The connections that have ended since: their copies would keep the
    // sockets, and a client's new connection may come from the same port.
    for (auto it = FConnections.begin(); it != FConnections.end();) {
        if (ConnectionEnded(it->second)) {
            ::close(it->second);
            it = FConnections.erase(it);
        } else {
            ++it;
        }
    }
    const int fd = DupConnection(FPort, APeerPort);
    if (fd >= 0)
        FConnections.emplace(APeerPort, fd);
}

QString TFakeService::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FPlain ? QStringLiteral("http") : QStringLiteral("https")).arg(FPort);
}

// Answers GET with copies of the arguments, so the caller's strings may go. httplib tries routes
// in the order they were added, so a second call for the same path does not replace the first.
void TFakeService::ServeText(const std::string& APath, const std::string& ABody, const std::string& AContentType,
                             int AStatus)
{
    FServer->Get(APath, [ABody, AContentType, AStatus](const httplib::Request&, httplib::Response& res) {
        res.status = AStatus;
        res.set_content(ABody, AContentType.c_str());
    });
}

void TFakeService::ServeRaw(const std::string& APath, int AStatus, const std::string& ABody,
                            const std::string& AContentType, const httplib::Headers& AHeaders)
{
    FServer->Get(APath, [=](const httplib::Request&, httplib::Response& res) {
        res.status = AStatus;
        for (const auto& h : AHeaders)
            res.set_header(h.first.c_str(), h.second);
        res.set_content(ABody, AContentType.c_str());
    });
}

void TFakeService::ServeRedirect(const std::string& APath, const std::string& ALocation, int AStatus,
                                 const httplib::Headers& AHeaders)
{
    FServer->Get(APath, [=](const httplib::Request&, httplib::Response& res) {
        res.status = AStatus;
        for (const auto& h : AHeaders)
            res.headers.emplace(h.first, h.second); // several Set-Cookie headers stay apart
        res.set_header("Location", ALocation);
        res.set_content("redirect body", "application/octet-stream");
    });
}

std::vector<TRecordedRequest> TFakeService::Requests() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

// Path excludes the query, so a request for /a?x=1 is found under /a.
std::vector<TRecordedRequest> TFakeService::RequestsTo(const std::string& APath) const
{
    std::vector<TRecordedRequest> out;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        if (r.Path == APath)
            out.push_back(r);
    return out;
}

// Connections() counts from the same log, so it starts again from zero too.
void TFakeService::ClearRequests()
{
    std::lock_guard<std::mutex> lock(FLock);
    FRequests.clear();
}

// Tells connections apart by the client's port: three requests over one kept-alive connection
// count as 1. A connection that sent no request is not counted.
int TFakeService::Connections() const
{
    std::set<int> ports;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        ports.insert(r.RemotePort);
    return int(ports.size());
}

std::string GzipForTests(const std::string& ABytes)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: init");
    // deflateBound gives the largest possible output for these settings, so a single deflate call
    // with Z_FINISH is enough. It needs the initialised stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(ABytes.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABytes.data()));
    zs.avail_in = static_cast<uInt>(ABytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Checked after deflateEnd, so zlib's state is released on failure too.
    if (rc != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate");
    return out;
}

// Binds a port but never listens on it. Connections to it are refused, and holding the socket
// keeps other programs from taking the port.
TRefusedPort::TRefusedPort()
{
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (FSocket >= 0)
            ::close(FSocket);
        throw std::runtime_error("refused port: cannot bind");
    }
    FPort = ntohs(addr.sin_port);
}

// After this the system may hand the port to another program, so Url() is good only while the
// object lives.
TRefusedPort::~TRefusedPort()
{
    ::close(FSocket);
}

QString TRefusedPort::Url(const QString& APath) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort) + APath;
}
