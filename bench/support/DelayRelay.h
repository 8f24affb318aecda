#pragma once
// A network with delay for the benchmarks, made on loopback without netem: a
// TCP relay on 127.0.0.1 that hands each chunk it reads from one side to the
// other side D ms after the chunk arrived. Chunks keep their order, any number
// of them may be in flight (no bandwidth limit unless one is set), and a new
// connection starts carrying data only 2 D after it was accepted: the round
// trip of TCP's own handshake, which the kernel has already answered on
// loopback. One thread relays every connection.
//
// Two options make it more like a real service over a real link:
// - a handshake cost: the first bytes the server sends on a new connection
//   (its TLS ServerHello) are held H ms longer than D, the time a real server
//   takes to answer a new TLS connection; later bytes queue behind them;
// - a bandwidth cap: the bytes from the servers to the clients, of all
//   connections together, leave at most at R bytes a second (a token bucket
//   in the relay thread; the connections take turns). While a cap is set, a
//   way stops reading once 1 MiB waits in it, so that the servers feel the
//   link as TCP's flow control would let them.
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

class TDelayRelay {
public:
    // Binds a port on 127.0.0.1 at once but starts no thread, so that a child
    // process (the fake service) can still be forked before Start.
    TDelayRelay();
    // Stops the thread and closes every connection.
    ~TDelayRelay();

    int Port() const { return FPort; }
    // "<AScheme>://127.0.0.1:<port>"
    QString BaseUrl(const QString& AScheme = QStringLiteral("https")) const;

    // Relays every connection accepted from now on to 127.0.0.1:ATargetPort.
    void Start(int ATargetPort);
    // The delay of each way, in ms, for chunks and connections that arrive
    // from now on.
    void SetDelayMs(int AMs) { FDelayMs.store(AMs); }
    int DelayMs() const { return FDelayMs.load(); }
    // The server's handshake cost, in ms: a new connection's first bytes
    // from the server come D + AMs after they left it. For connections
    // accepted from now on; 0 (the default) is none.
    void SetHandshakeMs(int AMs) { FHandshakeMs.store(AMs); }
    int HandshakeMs() const { return FHandshakeMs.load(); }
    // The cap on the bytes from the servers to the clients, all connections
    // together, in bytes a second; 0 (the default) is none. From now on.
    void SetCapBytesPerSecond(std::int64_t ARate) { FCapBytesPerSecond.store(ARate); }
    std::int64_t CapBytesPerSecond() const { return FCapBytesPerSecond.load(); }
    // Connections accepted so far.
    int Accepted() const { return FAccepted.load(); }
    // When the first connection since the last call of ForgetFirstAccept was
    // accepted (std::chrono::steady_clock, in ns; 0: none yet).
    std::int64_t FirstAcceptNs() const { return FFirstAcceptNs.load(); }
    void ForgetFirstAccept() { FFirstAcceptNs.store(0); }
    // The server's own time to answer the first bytes of a connection (from
    // the client's first bytes reaching it to its first answer bytes reaching
    // the relay, the delays taken out): summed over the connections that had
    // both, their count and the longest, in microseconds.
    struct TFirstAnswers {
        std::int64_t SumUs = 0;
        std::int64_t MaxUs = 0;
        int Count = 0;
    };
    TFirstAnswers FirstAnswers() const {
        return {FFirstAnswerSumUs.load(), FFirstAnswerMaxUs.load(), FFirstAnswerCount.load()};
    }

    TDelayRelay(const TDelayRelay&) = delete;
    TDelayRelay& operator=(const TDelayRelay&) = delete;

private:
    void Run(int ATargetPort);

    int FListen = -1;
    int FPort = 0;
    int FStopPipe[2] = {-1, -1};
    std::atomic<int> FDelayMs{0};
    std::atomic<int> FHandshakeMs{0};
    std::atomic<std::int64_t> FCapBytesPerSecond{0};
    std::atomic<int> FAccepted{0};
    std::atomic<std::int64_t> FFirstAcceptNs{0};
    std::atomic<std::int64_t> FFirstAnswerSumUs{0};
    std::atomic<std::int64_t> FFirstAnswerMaxUs{0};
    std::atomic<int> FFirstAnswerCount{0};
    std::thread FThread;
};
