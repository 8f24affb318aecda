#pragma once
// A network with delay for the benchmarks, made on loopback without netem: a
// TCP relay on 127.0.0.1 that hands each chunk it reads from one side to the
// other side D ms after the chunk arrived. Chunks keep their order, any number
// of them may be in flight (no bandwidth limit), and a new connection starts
// carrying data only 2 D after it was accepted: the round trip of TCP's own
// handshake, which the kernel has already answered on loopback. One thread
// relays every connection.
#include <QString>

#include <atomic>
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
    // Connections accepted so far.
    int Accepted() const { return FAccepted.load(); }

    TDelayRelay(const TDelayRelay&) = delete;
    TDelayRelay& operator=(const TDelayRelay&) = delete;

private:
    void Run(int ATargetPort);

    int FListen = -1;
    int FPort = 0;
    int FStopPipe[2] = {-1, -1};
    std::atomic<int> FDelayMs{0};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};
