#pragma once
// The transfer thread of the HTTP clients: one thread drives one libcurl multi
// handle for every client of the process, so that all of them share its
// connection cache and DNS cache (libcurl allows a connection cache to be
// used by one thread only), and one share object holds their TLS sessions.
// A client keeps its own easy handle with its own headers, proxy and cookies
// (our own store; libcurl's cookie engine is never switched on, so nothing of
// a session's cookies is in anything shared). Its blocking request hands the
// easy handle to the thread and waits until the transfer has ended; the
// handle's callbacks run on the transfer thread meanwhile, while the client's
// thread is blocked in Run.
//
// The thread runs while at least one holder holds it (Hold): an HTTP client
// for its life, a download run for the whole run. The first holder starts it;
// when the last one lets go, the thread and its kept connections stay for the
// idle time (SetIdleTime), so that the next request, of any session, finds
// the connection the last one left; a holder coming meanwhile takes the same
// thread. Past the idle time the thread closes its connections and ends; the
// next holder starts a new one. EndIdle ends an unheld thread at once (process
// exit: nothing of libcurl may run after its global clean-up).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TCancelToken;

// The received body of one transfer on its way from the transfer thread to
// the thread that asked for it, which writes it into its own device: the
// disk's time is then that thread's, not the time of the one thread that
// drives every transfer. At most Bound bytes wait in it; past that the
// transfer is paused until the asking thread has taken them (one more
// piece of the same size may be in its hands, being written).
class TBodyPipe {
public:
    explicit TBodyPipe(size_t ABound) : FBound(ABound), FWakeAt(std::max<size_t>(1, ABound / 4)) {}
    TBodyPipe(const TBodyPipe&) = delete;
    TBodyPipe& operator=(const TBodyPipe&) = delete;

    enum class TPut {
        Taken,  // the bytes are in
        Full,   // not taken: the write callback pauses the transfer, which
                // delivers them again once unpaused
        Refused // the writer failed: the write callback ends the transfer
    };
    // On the transfer thread, in the write callback.
    TPut Put(const char* AData, size_t ASize);
    // After the transfer: whether the writer failed (the body is not whole
    // in the device then, whatever libcurl says).
    bool WriteFailed() const;

private:
    friend class TTransferThread;
    const size_t FBound;
    // The asking thread is woken when this much waits (or the transfer has
    // ended): one wake for many of libcurl's pieces.
    const size_t FWakeAt;
    mutable std::mutex FLock;
    std::condition_variable FCond;
    std::vector<char> FData;
    bool FPaused = false;  // Put said Full since the data was last taken
    bool FUnpause = false; // the transfer thread is to go on with the transfer
    bool FFailed = false;
    bool FDone = false;
    CURLcode FResult = CURLE_OK;
};

// Process-wide: every running transfer fails at once and every later one fails
// before it starts (used at process exit so that no fetch holds the process).
void NetHttpAbortAll();
// Undoes NetHttpAbortAll (tests).
void NetHttpResetAbort();
// Whether NetHttpAbortAll has been called (and not undone by NetHttpResetAbort).
bool NetHttpAbortRequested();

class TTransferThread {
public:
    // The running transfer thread; started if there is none. The thread is
    // held while the pointer (or a copy) lives.
    static std::shared_ptr<TTransferThread> Hold();
    // How long the thread and its kept connections stay after the last holder
    // has let go (default 30 s). Zero or less: it ends with the last holder,
    // as it does after NetHttpAbortAll whatever this says. Any thread.
    static void SetIdleTime(std::chrono::milliseconds AValue);
    static std::chrono::milliseconds IdleTime();
    // Ends, at once, a thread that nobody holds (waiting out its idle time or
    // past it), closing its kept connections; nothing when the thread is held
    // or there is none. Before libcurl's global clean-up, and in tests that
    // count connections.
    static void EndIdle();
    // Whether a transfer thread runs now, held or idle (tests).
    static bool Running();

    // Ends the thread (no transfer runs any more: its holders are gone) and
    // closes every kept connection. Only Hold's holders and EndIdle end it.
    ~TTransferThread();
    TTransferThread(const TTransferThread&) = delete;
    TTransferThread& operator=(const TTransferThread&) = delete;

    // Once, on a client's new easy handle: the shared TLS sessions. Before the
    // handle is cleaned up, its holder must have let go of nothing yet (the
    // share lives as long as this object).
    void Adopt(CURL* AEasy);

    // Runs the transfer AEasy is set up for on the transfer thread and waits
    // for its end; returns libcurl's result. Ends at once, with
    // CURLE_ABORTED_BY_CALLBACK, when NetHttpAbortAll is called or AToken
    // (may be null) is cancelled, also when either happened before. AEasy and
    // everything its callbacks reach are the transfer thread's until Run
    // returns: the caller must not touch them meanwhile (it is blocked here).
    CURLcode Run(CURL* AEasy, TCancelToken* AToken);
    // As Run, for a transfer whose write callback puts the body into APipe:
    // the calling thread meanwhile takes what arrives and hands it to
    // AWrite, which returns false when it cannot write (the transfer then
    // ends, and APipe->WriteFailed() says so). Every byte put is handed to
    // AWrite before this returns, or dropped after a failed write.
    CURLcode Run(CURL* AEasy, TCancelToken* AToken, TBodyPipe& APipe,
                 const std::function<bool(const char* AData, size_t ASize)>& AWrite);

    class TImpl;

private:
    TTransferThread();
    // The deleter of Hold's pointers: the last holder's going starts the
    // idle time, or ends the thread when there is none.
    static void Release(TTransferThread* AThread);
    std::unique_ptr<TImpl> d;
};
