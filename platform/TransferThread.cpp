#include "platform/TransferThread.h"

#include "platform/CancelToken.h"
#include "platform/Exceptions.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Longest wait for network activity between checks of the abort switch and
// the cancel tokens. Both wake the thread themselves; this only bounds a wake
// that got lost. libcurl's own timers (time-outs) end a wait sooner.
constexpr int PollMs = 30000;
// Idle connections kept for later requests: five downloads at a time, each
// to a few hosts (page, song data, audio). libcurl's default follows the
// number of transfers running, which here drops to one between songs.
constexpr long MaxKeptConnections = 20;

std::atomic<bool> GAbort{false};

// The transfer thread handed out by Hold (owned here), how many hold it, and
// how long it stays once none does. GLive: the multi handles NetHttpAbortAll
// wakes; while an unheld thread is being ended, the next holder may already
// have started another.
std::mutex GThreadLock;
TTransferThread* GCurrent = nullptr;
int GHolders = 0;
std::chrono::milliseconds GIdleTime{30000};
std::set<CURLM*> GLive;

using TSteady = std::chrono::steady_clock;

// One request's transfer, handed from the client's thread to the transfer
// thread; it lives on the client's stack until Done.
struct TJob {
    CURL* Easy;
    TCancelToken* Token;
    CURLcode Result = CURLE_OK;
    bool Done = false; // and Result: guarded by TImpl::Lock
    // The body's way to the caller, which then waits on the pipe instead.
    TBodyPipe* Pipe = nullptr;
};

// A transfer registered with its client's cancel token, if any, so that
// Cancel wakes the transfer thread; Registered() is false when the token was
// already cancelled.
class TTokenTransfer {
public:
    TTokenTransfer(TCancelToken* AToken, CURLM* AMulti)
        : FToken(AToken), FMulti(AMulti), FRegistered(AToken && AToken->AddTransfer(AMulti)) {}
    ~TTokenTransfer() {
        if (FRegistered)
            FToken->RemoveTransfer(FMulti);
    }
    TTokenTransfer(const TTokenTransfer&) = delete;
    TTokenTransfer& operator=(const TTokenTransfer&) = delete;
    bool Registered() const { return FRegistered; }

private:
    TCancelToken* FToken;
    CURLM* FMulti;
    bool FRegistered;
};

} // namespace

bool NetHttpAbortRequested() {
    return GAbort.load();
}

void NetHttpAbortAll() {
    GAbort.store(true);
    std::lock_guard<std::mutex> lock(GThreadLock);
    for (CURLM* m : GLive)
        curl_multi_wakeup(m);
}

void NetHttpResetAbort() {
    GAbort.store(false);
}

TBodyPipe::TPut TBodyPipe::Put(const char* AData, size_t ASize) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailed)
        return TPut::Refused;
    if (!FData.empty() && FData.size() + ASize > FBound) {
        // Woken also when less than FWakeAt waits: a large piece (libcurl's
        // held bytes) may not fit beside a small one.
        FPaused = true;
        FCond.notify_all();
        return TPut::Full;
    }
    const bool below = FData.size() < FWakeAt;
    // Once, to the most the pipe holds: the two buffers keep it when they
    // change hands, so no piece makes them grow again.
    if (FData.capacity() < FBound + ASize)
        FData.reserve(std::max(FBound + ASize, FBound + size_t(CURL_MAX_WRITE_SIZE)));
    FData.insert(FData.end(), AData, AData + ASize);
    if (below && FData.size() >= FWakeAt)
        FCond.notify_all(); // the caller takes all there is each time it wakes
    return TPut::Taken;
}

bool TBodyPipe::WriteFailed() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FFailed;
}

class TTransferThread::TImpl {
public:
    explicit TImpl(TTransferThread* AOwner) : Owner(AOwner) {}

    TTransferThread* const Owner;
    // Cleaned up by the thread itself when it ends after its idle time, else
    // by the owner's destructor.
    CURLM* Multi = nullptr;
    CURLSH* Share = nullptr;
    std::mutex ShareLocks[CURL_LOCK_DATA_LAST];

    std::mutex Lock; // guards Incoming, Stop, Idle, IdleUntil, and each job's Done and Result
    std::condition_variable DoneCond;
    std::vector<TJob*> Incoming;
    bool Stop = false;
    // Nobody holds the thread: it ends at IdleUntil unless held again.
    bool Idle = false;
    TSteady::time_point IdleUntil;
    // Guarded by GThreadLock: the thread has closed its connections and ended
    // after its idle time (or an abort while idle).
    bool Ended = false;
    std::thread Thread;

    void Loop();

private:
    // The transfer thread's own: the jobs whose handles are in Multi.
    std::vector<TJob*> Running;

    // Adds the jobs handed over; false once asked to stop with nothing left.
    bool TakeIncoming();
    // How long the next wait may last: PollMs, or less while idle.
    int WaitMs();
    // Past the idle time (or after an abort) with nobody holding the thread:
    // closes every connection and returns true; the thread then ends.
    bool EndIfIdle();
    // Ends the transfers of a thrown abort switch or a cancelled token.
    void StopAborted();
    // Goes on with the paused transfers whose callers have taken their data.
    void Unpause();
    // Takes the job's handle out of Multi and lets its caller go on.
    void Finish(TJob* AJob, CURLcode AResult);
    void FinishAll(CURLcode AResult);
    void Complete(TJob* AJob, CURLcode AResult);
};

void TTransferThread::TImpl::Loop() {
    while (TakeIncoming()) {
        StopAborted();
        Unpause();
        int running = 0;
        if (curl_multi_perform(Multi, &running) != CURLM_OK) {
            FinishAll(CURLE_FAILED_INIT);
            continue;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(Multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            const auto it = std::find_if(Running.begin(), Running.end(),
                                         [msg](const TJob* j) { return j->Easy == msg->easy_handle; });
            if (it != Running.end())
                Finish(*it, msg->data.result);
        }
        // A switch thrown or a token cancelled from here on has woken Multi,
        // so the poll returns at once and the next round ends the transfer.
        StopAborted();
        if (EndIfIdle())
            return;
        if (curl_multi_poll(Multi, nullptr, 0, WaitMs(), nullptr) != CURLM_OK)
            FinishAll(CURLE_FAILED_INIT);
    }
}

int TTransferThread::TImpl::WaitMs() {
    std::lock_guard<std::mutex> lock(Lock);
    if (!Idle)
        return PollMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(IdleUntil - TSteady::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, PollMs));
}

bool TTransferThread::TImpl::EndIfIdle() {
    if (!Running.empty())
        return false; // the common case, without the locks
    {
        std::lock_guard<std::mutex> global(GThreadLock);
        std::lock_guard<std::mutex> lock(Lock);
        if (GCurrent != Owner || GHolders > 0 || !Idle || !Incoming.empty() || !Running.empty())
            return false;
        if (!GAbort.load() && TSteady::now() < IdleUntil)
            return false;
        // Not the current thread any more for a Hold from here on: it
        // starts a new one, and deletes this object.
        Ended = true;
        GLive.erase(Multi);
    }
    curl_multi_cleanup(Multi); // closes the kept connections
    Multi = nullptr;
    curl_share_cleanup(Share);
    Share = nullptr;
    return true;
}

bool TTransferThread::TImpl::TakeIncoming() {
    std::vector<TJob*> jobs;
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (Stop && Incoming.empty() && Running.empty())
            return false;
        jobs.swap(Incoming);
    }
    for (TJob* job : jobs) {
        if (curl_multi_add_handle(Multi, job->Easy) == CURLM_OK)
            Running.push_back(job);
        else
            Complete(job, CURLE_FAILED_INIT);
    }
    return true;
}

void TTransferThread::TImpl::StopAborted() {
    const bool all = GAbort.load();
    for (size_t i = 0; i < Running.size();) {
        TJob* job = Running[i];
        if (all || (job->Token && job->Token->Cancelled()))
            Finish(job, CURLE_ABORTED_BY_CALLBACK); // takes it out of Running
        else
            ++i;
    }
}

void TTransferThread::TImpl::Unpause() {
    std::vector<TJob*> go;
    for (TJob* job : Running) {
        if (!job->Pipe)
            continue;
        std::lock_guard<std::mutex> lock(job->Pipe->FLock);
        if (job->Pipe->FUnpause)
            go.push_back(job);
        job->Pipe->FUnpause = false;
    }
    // Outside the pipe's lock: libcurl delivers the bytes it held from
    // within, to the write callback, which takes it. A callback that refuses
    // them there (a limit passed, a failed write) ends the transfer through
    // this call's result, not through the transfer's own.
    for (TJob* job : go) {
        const CURLcode result = curl_easy_pause(job->Easy, CURLPAUSE_CONT);
        if (result != CURLE_OK)
            Finish(job, result);
    }
}

void TTransferThread::TImpl::Finish(TJob* AJob, CURLcode AResult) {
    // Mid-transfer this closes the connection; a finished one goes back into
    // the connection cache (unless the request forbade that).
    curl_multi_remove_handle(Multi, AJob->Easy);
    Running.erase(std::find(Running.begin(), Running.end(), AJob));
    Complete(AJob, AResult);
}

void TTransferThread::TImpl::FinishAll(CURLcode AResult) {
    while (!Running.empty())
        Finish(Running.front(), AResult);
}

void TTransferThread::TImpl::Complete(TJob* AJob, CURLcode AResult) {
    if (TBodyPipe* pipe = AJob->Pipe) {
        // Told under the pipe's lock: the caller, and the pipe with it, may
        // be gone as soon as it is let go.
        std::lock_guard<std::mutex> lock(pipe->FLock);
        pipe->FResult = AResult;
        pipe->FDone = true;
        pipe->FCond.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Lock);
        AJob->Result = AResult;
        AJob->Done = true;
    }
    // The job may be gone from here on: its caller returns as soon as it sees Done.
    DoneCond.notify_all();
}

TTransferThread::TTransferThread() : d(std::make_unique<TImpl>(this)) {
    d->Multi = curl_multi_init();
    d->Share = curl_share_init();
    if (!d->Multi || !d->Share) {
        if (d->Multi)
            curl_multi_cleanup(d->Multi);
        if (d->Share)
            curl_share_cleanup(d->Share);
        throw ENetHTTPClientException(QStringLiteral("Cannot create the HTTP client"));
    }
    curl_multi_setopt(d->Multi, CURLMOPT_MAXCONNECTS, MaxKeptConnections);
    // The clients' threads attach their handles to the share while the
    // transfer thread uses it: libcurl takes these locks around both.
    curl_share_setopt(
        d->Share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data AData, curl_lock_access, void* AImpl) {
            static_cast<TImpl*>(AImpl)->ShareLocks[AData % CURL_LOCK_DATA_LAST].lock();
        });
    curl_share_setopt(
        d->Share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data AData, void* AImpl) {
            static_cast<TImpl*>(AImpl)->ShareLocks[AData % CURL_LOCK_DATA_LAST].unlock();
        });
    curl_share_setopt(d->Share, CURLSHOPT_USERDATA, d.get());
    // TLS sessions only: a connection and the names looked up are shared by
    // the multi handle already, and cookies never go to libcurl.
    curl_share_setopt(d->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    d->Thread = std::thread([impl = d.get()] { impl->Loop(); });
}

TTransferThread::~TTransferThread() {
    // No longer GCurrent (its remover took it out under GThreadLock), so a
    // thread that has not ended by itself will not do so any more.
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(GThreadLock);
        ended = d->Ended;
    }
    if (!ended) {
        {
            std::lock_guard<std::mutex> lock(d->Lock);
            d->Stop = true;
        }
        curl_multi_wakeup(d->Multi);
    }
    d->Thread.join();
    if (d->Multi) {
        {
            std::lock_guard<std::mutex> lock(GThreadLock);
            GLive.erase(d->Multi);
        }
        curl_multi_cleanup(d->Multi); // closes the kept connections
        curl_share_cleanup(d->Share);
    }
}

std::shared_ptr<TTransferThread> TTransferThread::Hold() {
    std::unique_ptr<TTransferThread> ended; // deleted outside the lock
    TTransferThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(GThreadLock);
        if (GCurrent && GCurrent->d->Ended) {
            ended.reset(GCurrent);
            GCurrent = nullptr;
        }
        if (!GCurrent) {
            GCurrent = new TTransferThread();
            GLive.insert(GCurrent->d->Multi);
        } else {
            std::lock_guard<std::mutex> idle(GCurrent->d->Lock);
            GCurrent->d->Idle = false;
        }
        ++GHolders;
        thread = GCurrent;
    }
    return std::shared_ptr<TTransferThread>(thread, &TTransferThread::Release);
}

void TTransferThread::Release(TTransferThread* AThread) {
    std::unique_ptr<TTransferThread> ending; // deleted outside the lock
    std::lock_guard<std::mutex> lock(GThreadLock);
    // Every holder holds GCurrent: a new thread starts only when nobody
    // holds the one before.
    if (--GHolders > 0 || AThread != GCurrent)
        return;
    if (GIdleTime.count() <= 0 || GAbort.load()) {
        ending.reset(GCurrent);
        GCurrent = nullptr;
        return;
    }
    {
        std::lock_guard<std::mutex> idle(AThread->d->Lock);
        AThread->d->Idle = true;
        AThread->d->IdleUntil = TSteady::now() + GIdleTime;
    }
    curl_multi_wakeup(AThread->d->Multi); // to wait no longer than the idle time
}

void TTransferThread::SetIdleTime(std::chrono::milliseconds AValue) {
    std::lock_guard<std::mutex> lock(GThreadLock);
    GIdleTime = AValue;
}

std::chrono::milliseconds TTransferThread::IdleTime() {
    std::lock_guard<std::mutex> lock(GThreadLock);
    return GIdleTime;
}

void TTransferThread::EndIdle() {
    std::unique_ptr<TTransferThread> ending; // deleted outside the lock
    std::lock_guard<std::mutex> lock(GThreadLock);
    if (GCurrent && GHolders == 0) {
        ending.reset(GCurrent);
        GCurrent = nullptr;
    }
}

bool TTransferThread::Running() {
    std::lock_guard<std::mutex> lock(GThreadLock);
    return GCurrent && !GCurrent->d->Ended;
}

void TTransferThread::Adopt(CURL* AEasy) {
    curl_easy_setopt(AEasy, CURLOPT_SHARE, d->Share);
}

CURLcode TTransferThread::Run(CURL* AEasy, TCancelToken* AToken) {
    // Registered before the hand-over: a Cancel from now on wakes the
    // transfer thread, which then finds the token cancelled.
    const TTokenTransfer registration(AToken, d->Multi);
    if (AToken && !registration.Registered())
        return CURLE_ABORTED_BY_CALLBACK;
    TJob job{AEasy, AToken};
    std::unique_lock<std::mutex> lock(d->Lock);
    d->Incoming.push_back(&job);
    lock.unlock();
    curl_multi_wakeup(d->Multi);
    lock.lock();
    d->DoneCond.wait(lock, [&job] { return job.Done; });
    return job.Result;
}

CURLcode TTransferThread::Run(CURL* AEasy, TCancelToken* AToken, TBodyPipe& APipe,
                              const std::function<bool(const char*, size_t)>& AWrite) {
    const TTokenTransfer registration(AToken, d->Multi);
    if (AToken && !registration.Registered())
        return CURLE_ABORTED_BY_CALLBACK;
    TJob job{AEasy, AToken};
    job.Pipe = &APipe;
    {
        std::lock_guard<std::mutex> lock(d->Lock);
        d->Incoming.push_back(&job);
    }
    curl_multi_wakeup(d->Multi);
    // Two buffers take turns: the transfer fills one while this thread
    // writes the other.
    std::vector<char> piece;
    bool failed = false;
    for (;;) {
        // The transfer thread goes on with a transfer paused for room.
        const auto unpauseLocked = [&APipe] {
            if (!APipe.FPaused)
                return false;
            APipe.FPaused = false;
            APipe.FUnpause = true;
            return true;
        };
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(APipe.FLock);
            APipe.FCond.wait(lock, [&APipe] {
                return APipe.FDone || APipe.FPaused || APipe.FData.size() >= APipe.FWakeAt;
            });
            if (APipe.FDone && APipe.FData.empty())
                return APipe.FResult;
            piece.swap(APipe.FData);
            wake = unpauseLocked();
        }
        if (wake)
            curl_multi_wakeup(d->Multi);
        if (!failed && !AWrite(piece.data(), piece.size())) {
            failed = true;
            bool paused = false;
            {
                std::lock_guard<std::mutex> lock(APipe.FLock);
                APipe.FFailed = true;
                // A paused transfer must run again to learn that it is refused.
                paused = unpauseLocked();
            }
            if (paused)
                curl_multi_wakeup(d->Multi);
        }
        piece.clear();
    }
}
