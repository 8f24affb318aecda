#include "bench/support/DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t KReadBytes = 256 * 1024;

// Bytes on their way from one socket to the other; an empty chunk is the end
// of that way (shutdown of the writing side once it is due).
struct TChunk {
    TClock::time_point Due;
    std::vector<char> Bytes;
    size_t Sent = 0;
};

struct TWay {
    int From = -1;
    int To = -1;
    std::deque<TChunk> Queue;
    size_t Queued = 0;       // bytes in Queue not sent yet
    bool ReadEnded = false;  // no more reading from From
    bool WriteEnded = false; // To shut down for writing
    bool Blocked = false;    // To's buffer is full: wait until it is writable
    bool Capped = false;     // server to client: under the bandwidth cap
    // Added to the delay of the first chunk read (the server's handshake
    // cost on the way down of a new connection), then zero.
    TClock::duration FirstExtra{};
    TClock::time_point FirstRead{}; // when the first bytes were read; zero before
    TClock::duration FirstDelay{};  // the delay they were queued with
};

struct TPair {
    int Client = -1;
    int Server = -1;
    TClock::time_point Open; // data flows from then on
    TWay Up;                 // client to server
    TWay Down;               // server to client
    bool Dead = false;
    bool Finished() const { return Dead || (Up.WriteEnded && Down.WriteEnded); }
};

// The bandwidth cap: tokens are bytes, refilled at the rate, up to a depth.
// A capped way sends only when the bucket holds a quantum (or all that is
// due at its front, if less), so that the loop wakes a few hundred times a
// second, not for every byte.
struct TBucket {
    static constexpr double KQuantum = 16 * 1024;
    static constexpr double KDepth = 64 * 1024;
    std::int64_t Rate = 0; // bytes a second; 0: no cap
    double Tokens = KDepth;
    TClock::time_point Refilled = TClock::now();

    void Refill(TClock::time_point ANow, std::int64_t ARate) {
        if (ARate != Rate) {
            Rate = ARate;
            Tokens = KDepth;
        } else if (Rate > 0) {
            Tokens = std::min(KDepth, Tokens + double(Rate) * std::chrono::duration<double>(ANow - Refilled).count());
        }
        Refilled = ANow;
    }
    // The bytes a capped way may send now out of AWant.
    size_t Allowance(size_t AWant) const {
        const double need = std::min(KQuantum, double(AWant));
        if (Tokens < need)
            return 0;
        return std::min(AWant, size_t(std::min(Tokens, KQuantum)));
    }
    // When the bucket will hold a quantum.
    TClock::time_point Ready(TClock::time_point ANow) const {
        const double missing = KQuantum - Tokens;
        if (missing <= 0)
            return ANow;
        return ANow + std::chrono::duration_cast<TClock::duration>(
                          std::chrono::duration<double>(missing / double(Rate)));
    }
};

// A way holding this much waits before reading more while a cap is set.
constexpr size_t KCappedQueueBytes = 1024 * 1024;

void SetNonBlocking(int AFd) {
    ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL) | O_NONBLOCK);
}

void SetNoDelay(int AFd) {
    const int one = 1;
    ::setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectTo(int APort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(APort));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes what is due on AWay (a capped way no more than the bucket allows,
// and at most a quantum a call, so that the connections take turns); false
// when the way broke (the pair dies).
bool Flush(TWay& AWay, TClock::time_point ANow, TBucket& ABucket) {
    AWay.Blocked = false;
    const bool capped = AWay.Capped && ABucket.Rate > 0;
    size_t budget = capped ? size_t(-1) : 0;
    while (!AWay.Queue.empty() && AWay.Queue.front().Due <= ANow) {
        TChunk& c = AWay.Queue.front();
        if (c.Bytes.empty()) {
            ::shutdown(AWay.To, SHUT_WR);
            AWay.WriteEnded = true;
            AWay.Queue.pop_front();
            continue;
        }
        size_t want = c.Bytes.size() - c.Sent;
        if (capped) {
            if (budget == size_t(-1))
                budget = ABucket.Allowance(want);
            want = std::min(want, budget);
            if (want == 0)
                return true; // waits for tokens
        }
        const ssize_t n = ::send(AWay.To, c.Bytes.data() + c.Sent, want, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            AWay.Blocked = true;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        c.Sent += size_t(n);
        AWay.Queued -= size_t(n);
        if (capped) {
            ABucket.Tokens -= double(n);
            budget -= size_t(n);
        }
        if (c.Sent == c.Bytes.size())
            AWay.Queue.pop_front();
        if (capped && budget == 0)
            return true;
    }
    return true;
}

// Reads what has arrived on AWay and queues it ADelay later.
void Take(TWay& AWay, TClock::time_point ANow, TClock::duration ADelay) {
    std::vector<char> bytes(KReadBytes);
    const ssize_t n = ::recv(AWay.From, bytes.data(), bytes.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n > 0 && AWay.FirstRead == TClock::time_point{}) {
        AWay.FirstRead = ANow;
        AWay.FirstDelay = ADelay;
    }
    const TClock::time_point due = ANow + ADelay + AWay.FirstExtra;
    AWay.FirstExtra = TClock::duration::zero();
    if (n <= 0) {
        // The end (or a reset) travels like data: the other side sees it as late.
        AWay.ReadEnded = true;
        AWay.Queue.push_back({due, {}, 0});
        return;
    }
    bytes.resize(size_t(n));
    AWay.Queued += size_t(n);
    AWay.Queue.push_back({due, std::move(bytes), 0});
}

class TRelayLoop {
public:
    TRelayLoop(int AListen, int AStop, int ATarget, const std::atomic<int>& ADelayMs,
               const std::atomic<int>& AHandshakeMs, const std::atomic<std::int64_t>& ACap,
               std::atomic<int>& AAccepted, std::atomic<std::int64_t>& AFirstAcceptNs,
               std::atomic<std::int64_t>& AFirstSumUs, std::atomic<std::int64_t>& AFirstMaxUs,
               std::atomic<int>& AFirstCount)
        : FListen(AListen), FStop(AStop), FTarget(ATarget), FDelayMs(ADelayMs), FHandshakeMs(AHandshakeMs),
          FCap(ACap), FAccepted(AAccepted), FFirstAcceptNs(AFirstAcceptNs), FFirstSumUs(AFirstSumUs),
          FFirstMaxUs(AFirstMaxUs), FFirstCount(AFirstCount) {}
    ~TRelayLoop() {
        for (TPair& p : FPairs)
            Close(p);
    }
    void Run();

private:
    TClock::duration Delay() const { return std::chrono::milliseconds(FDelayMs.load()); }
    void Accept(TClock::time_point ANow);
    void Close(TPair& APair);
    // The poll set for this round (after the stop and the listening socket,
    // each entry's way, or null, and its pair) and the time of the next due
    // chunk.
    TClock::time_point Prepare(std::vector<pollfd>& AFds, std::vector<TWay*>& AWays, std::vector<TPair*>& APairs,
                               TClock::time_point ANow);
    // After a read on the way down of APair: the server's first answer time
    // once its first bytes have come.
    void NoteFirstAnswer(const TPair& APair, TClock::time_point ABefore);

    int FListen;
    int FStop;
    int FTarget;
    const std::atomic<int>& FDelayMs;
    const std::atomic<int>& FHandshakeMs;
    const std::atomic<std::int64_t>& FCap;
    std::atomic<int>& FAccepted;
    std::atomic<std::int64_t>& FFirstAcceptNs;
    std::atomic<std::int64_t>& FFirstSumUs;
    std::atomic<std::int64_t>& FFirstMaxUs;
    std::atomic<int>& FFirstCount;
    std::list<TPair> FPairs;
    TBucket FBucket;
};

void TRelayLoop::Accept(TClock::time_point ANow) {
    for (;;) {
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        FAccepted.fetch_add(1);
        std::int64_t none = 0;
        FFirstAcceptNs.compare_exchange_strong(
            none, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                      .count());
        const int server = ConnectTo(FTarget);
        if (server < 0) {
            ::close(client);
            continue;
        }
        for (int fd : {client, server}) {
            SetNonBlocking(fd);
            SetNoDelay(fd);
        }
        TPair& p = FPairs.emplace_back();
        p.Client = client;
        p.Server = server;
        p.Open = ANow + 2 * Delay();
        p.Up.From = p.Down.To = client;
        p.Up.To = p.Down.From = server;
        p.Down.Capped = true;
        p.Down.FirstExtra = std::chrono::milliseconds(FHandshakeMs.load());
    }
}

void TRelayLoop::NoteFirstAnswer(const TPair& APair, TClock::time_point ABefore) {
    if (ABefore != TClock::time_point{} || APair.Down.FirstRead == TClock::time_point{} ||
        APair.Up.FirstRead == TClock::time_point{})
        return;
    // The client's first bytes reached the server FirstDelay after the relay
    // read them.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        APair.Down.FirstRead - APair.Up.FirstRead - APair.Up.FirstDelay)
                        .count();
    FFirstSumUs.fetch_add(us);
    FFirstCount.fetch_add(1);
    if (us > FFirstMaxUs.load())
        FFirstMaxUs.store(us);
}

void TRelayLoop::Close(TPair& APair) {
    ::close(APair.Client);
    ::close(APair.Server);
    APair.Client = APair.Server = -1;
}

TClock::time_point TRelayLoop::Prepare(std::vector<pollfd>& AFds, std::vector<TWay*>& AWays,
                                       std::vector<TPair*>& APairs, TClock::time_point ANow) {
    TClock::time_point next = TClock::time_point::max();
    AFds.assign({{FStop, POLLIN, 0}, {FListen, POLLIN, 0}});
    AWays.clear();
    APairs.clear();
    for (TPair& p : FPairs) {
        if (p.Open > ANow) {
            next = std::min(next, p.Open);
            continue;
        }
        for (TWay* way : {&p.Up, &p.Down}) {
            if (!way->ReadEnded && !(FBucket.Rate > 0 && way->Queued >= KCappedQueueBytes)) {
                AFds.push_back({way->From, POLLIN, 0});
                AWays.push_back(way);
                APairs.push_back(&p);
            }
            if (way->Blocked) {
                AFds.push_back({way->To, POLLOUT, 0});
                AWays.push_back(nullptr); // only wakes the loop; Flush writes
                APairs.push_back(&p);
            } else if (!way->Queue.empty()) {
                TClock::time_point due = way->Queue.front().Due;
                // Due already and held back by the cap: when the bucket has refilled.
                if (way->Capped && FBucket.Rate > 0 && due <= ANow && !way->Queue.front().Bytes.empty())
                    due = FBucket.Ready(ANow);
                next = std::min(next, due);
            }
        }
    }
    return next;
}

void TRelayLoop::Run() {
    std::vector<pollfd> fds;
    std::vector<TWay*> ways;
    std::vector<TPair*> pairs; // the pair of each way in ways
    for (;;) {
        TClock::time_point now = TClock::now();
        FBucket.Refill(now, FCap.load());
        // Under the cap the connections take turns at the bucket: each
        // round starts with the next one.
        if (FBucket.Rate > 0 && FPairs.size() > 1)
            FPairs.splice(FPairs.end(), FPairs, FPairs.begin());
        for (auto it = FPairs.begin(); it != FPairs.end();) {
            if (it->Open <= now && !(Flush(it->Up, now, FBucket) && Flush(it->Down, now, FBucket)))
                it->Dead = true;
            if (it->Finished()) {
                Close(*it);
                it = FPairs.erase(it);
            } else {
                ++it;
            }
        }
        const TClock::time_point next = Prepare(fds, ways, pairs, now);

        timespec wait{};
        timespec* waitPtr = nullptr;
        if (next != TClock::time_point::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
            wait.tv_sec = ns > 0 ? ns / 1000000000 : 0;
            wait.tv_nsec = ns > 0 ? ns % 1000000000 : 0;
            waitPtr = &wait;
        }
        if (::ppoll(fds.data(), fds.size(), waitPtr, nullptr) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        now = TClock::now();
        if (fds[1].revents & POLLIN)
            Accept(now);
        for (size_t i = 2; i < fds.size(); ++i)
            if (ways[i - 2] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                TWay& way = *ways[i - 2];
                const TClock::time_point before = way.FirstRead;
                Take(way, now, Delay());
                if (&way == &pairs[i - 2]->Down)
                    NoteFirstAnswer(*pairs[i - 2], before);
            }
    }
}

} // namespace

TDelayRelay::TDelayRelay() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(FListen, 128) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(FStopPipe, O_CLOEXEC) != 0) {
        if (FListen >= 0)
            ::close(FListen);
        throw std::runtime_error("delay relay: cannot listen");
    }
    FPort = ntohs(addr.sin_port);
}

TDelayRelay::~TDelayRelay() {
    ::close(FStopPipe[1]); // wakes the loop: its end reads as ready
    if (FThread.joinable())
        FThread.join();
    ::close(FStopPipe[0]);
    ::close(FListen);
}

QString TDelayRelay::BaseUrl(const QString& AScheme) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(AScheme).arg(FPort);
}

void TDelayRelay::Start(int ATargetPort) {
    FThread = std::thread([this, ATargetPort] { Run(ATargetPort); });
}

void TDelayRelay::Run(int ATargetPort) {
    TRelayLoop loop(FListen, FStopPipe[0], ATargetPort, FDelayMs, FHandshakeMs, FCapBytesPerSecond, FAccepted,
                    FFirstAcceptNs, FFirstAnswerSumUs, FFirstAnswerMaxUs, FFirstAnswerCount);
    loop.Run();
}
