#include "platform/QWorker.h"

#include "platform/Exceptions.h"
#include "platform/QLog.h"
#include "platform/RaceAnnotations.h"
#include "platform/ThreadCheck.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------
// Job data

TQJobExtData::TQJobExtData(QString AText) : FText(std::move(AText)) {}

TQJobExtData::TQJobExtData(QVariantList AParams) : FParams(std::move(AParams)) {}

QString TQJobExtData::AsString() const {
    return FText;
}

QVariant TQJobExtData::GetParams(int i) const {
    return i >= 0 && i < FParams.size() ? FParams.at(i) : QVariant();
}

int TQJobExtData::ParamCount() const {
    return int(FParams.size());
}

namespace {

void LogEscaped(const QString& AMsg) noexcept {
    try {
        TQLog::Instance().Post(llError, AMsg);
    } catch (...) {
        // Nowhere left to report to.
    }
}

// Runs a job's code: whatever escapes it ends the job only. EAbort means the
// failure has been reported already; anything else is logged once.
template <class F> void RunGuarded(F&& AProc) noexcept {
    try {
        AProc();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        LogEscaped(e.Message());
    } catch (const std::exception& e) {
        LogEscaped(QString::fromUtf8(e.what()));
    } catch (...) {
        LogEscaped(QStringLiteral("未知异常"));
    }
}

// A state that threads wait for. A wait on the UI thread keeps processing
// events, so jobs blocked on a hand-over to the UI thread can finish; a change
// then also wakes the UI thread's event loop.
class TWaitPoint {
public:
    std::mutex Mutex;

    // Call with Mutex held, after changing the state waited for.
    void NotifyLocked() {
        FCond.notify_all();
        // Only while the UI thread waits here: its dispatcher is alive then.
        if (FUiWaiters > 0 && FUiDispatcher)
            FUiDispatcher->wakeUp();
    }

    // ALock holds Mutex. Waits until APred() holds; AMsecs < 0 waits without
    // limit. False on time-out.
    template <class P> bool Wait(std::unique_lock<std::mutex>& ALock, P APred, int AMsecs) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AMsecs < 0 ? 0 : AMsecs);
        if (!OnUiThread()) {
            if (AMsecs < 0) {
                FCond.wait(ALock, APred);
                return true;
            }
            return FCond.wait_until(ALock, deadline, APred);
        }
        if (APred())
            return true;
        ++FUiWaiters;
        FUiDispatcher = QAbstractEventDispatcher::instance();
        // The wake-up above ends each wait; the tick only bounds a time-out.
        QTimer tick;
        tick.start(AMsecs < 0 ? 1000 : 50);
        bool result = true;
        while (!APred()) {
            if (AMsecs >= 0 && Clock::now() >= deadline) {
                result = false;
                break;
            }
            ALock.unlock();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ALock.lock();
        }
        --FUiWaiters;
        return result;
    }

private:
    std::condition_variable FCond;
    int FUiWaiters = 0;
    QAbstractEventDispatcher* FUiDispatcher = nullptr;
};

struct TWaitingJob {
    TQJobProc Proc;
    std::unique_ptr<TQJobExtData> Data;
};

} // namespace

class TPoolTask;

// ---------------------------------------------------------------------------
// Pool state

class TQWorkersPrivate {
public:
    TQWorkersPrivate() {
        Pool = new QThreadPool;
        // Idle threads never expire: a thread ending on its own could do so
        // while the process is tearing down its statics.
        Pool->setExpiryTimeout(-1);
        Pool->setMaxThreadCount(10);
    }

    void Start(TPoolTask* ATask);
    void TaskLeft() {
        std::lock_guard<std::mutex> lock(Idle.Mutex);
        --Pending;
        Idle.NotifyLocked();
    }

    QThreadPool* Pool;
    std::atomic<int> Busy{0};
    TWaitPoint Idle; // guards Pending and Groups
    int Pending = 0; // tasks handed to Pool that have not left yet
    std::vector<std::weak_ptr<TQJobGroupPrivate>> Groups;

    // Delayed jobs: a Clear moves to a new generation, which disarms every
    // timer of the previous ones. Timers are touched on the UI thread only.
    std::atomic<quint64> DelayGeneration{0};
    std::vector<QPointer<QTimer>> Timers;
};

// ---------------------------------------------------------------------------
// Group state, shared with the group's tasks so that a task never touches a
// freed group.

class TQJobGroupPrivate {
public:
    TQJobGroupPrivate(TQJobGroup* AOwner, TQWorkersPrivate* APool, bool AByOrder)
        : Owner(AOwner), Pool(APool), ByOrder(AByOrder) {}

    bool HasRoomLocked() const {
        const int limit = ByOrder ? 1 : MaxWorkers;
        return limit <= 0 || Running < limit;
    }
    // Moves waiting jobs to the pool while there is room; call with the lock.
    std::vector<TPoolTask*> TakeStartableLocked(const std::shared_ptr<TQJobGroupPrivate>& ASelf);
    void JobEnded(const std::shared_ptr<TQJobGroupPrivate>& ASelf);
    void JobDropped();
    // Removes the waiting jobs; the caller frees them outside the lock.
    std::deque<TWaitingJob> TakeWaiting() {
        std::lock_guard<std::mutex> lock(State.Mutex);
        std::deque<TWaitingJob> taken;
        taken.swap(Waiting);
        State.NotifyLocked();
        return taken;
    }

    TQJobGroup* Owner;
    TQWorkersPrivate* const Pool;
    const bool ByOrder;
    TWaitPoint State; // guards the fields below
    int MaxWorkers = 0;
    int Running = 0; // handed to the pool and not ended
    int Inside = 0;  // handed to the pool and not yet out of the group's code
    bool Destroying = false;
    std::deque<TWaitingJob> Waiting;
};

// ---------------------------------------------------------------------------
// One job on the pool. Deleted by QThreadPool after run(), or unrun when the
// pool's queue is cleared.

class TPoolTask : public QRunnable {
public:
    TPoolTask(TQWorkersPrivate* APool, TQJobProc AProc, std::unique_ptr<TQJobExtData> AData,
              std::shared_ptr<TQJobGroupPrivate> AGroup)
        : FPool(APool), FProc(std::move(AProc)), FData(std::move(AData)), FGroup(std::move(AGroup)) {}

    ~TPoolTask() override {
        if (FRan)
            return;
        // Dropped unrun by the pool's Clear, on the clearing thread.
        RaceTakeOver(this);
        FProc = nullptr;
        FData.reset();
        if (FGroup)
            FGroup->JobDropped();
        FPool->TaskLeft();
    }

    void run() override {
        // Between two jobs a pool thread runs Qt's bookkeeping of the pool
        // only, under Qt's own lock (see the end of this function).
        RaceIgnoreEnd();
        // Made on the thread that started it, handed over through the
        // pool's queue (see TQWorkersPrivate::Start).
        RaceTakeOver(this);
        FRan = true;
        ++FPool->Busy;
        {
            TQJob job(FData.get());
            RunGuarded([&] { FProc(job); });
        }
        --FPool->Busy;
        FProc = nullptr;
        FData.reset();
        if (FGroup)
            FGroup->JobEnded(FGroup);
        // Last: once Pending drops, WaitForIdle may return.
        FPool->TaskLeft();
        // Back in QThreadPool's code until the next job: its lists of
        // threads and queued tasks change under a lock ThreadSanitizer does
        // not see, so they are not checked (the next job's run() ends this).
        RaceIgnoreBegin();
    }

private:
    TQWorkersPrivate* FPool;
    TQJobProc FProc;
    std::unique_ptr<TQJobExtData> FData;
    std::shared_ptr<TQJobGroupPrivate> FGroup;
    bool FRan = false;
};

void TQWorkersPrivate::Start(TPoolTask* ATask) {
    {
        std::lock_guard<std::mutex> lock(Idle.Mutex);
        ++Pending;
    }
    // QThreadPool's queue is locked by Qt's own mutex, which ThreadSanitizer
    // does not see: the task and all it holds are handed over here.
    RaceHandOver(ATask);
    Pool->start(ATask);
}

std::vector<TPoolTask*>
TQJobGroupPrivate::TakeStartableLocked(const std::shared_ptr<TQJobGroupPrivate>& ASelf) {
    std::vector<TPoolTask*> tasks;
    while (!Waiting.empty() && !Destroying && HasRoomLocked()) {
        TWaitingJob job = std::move(Waiting.front());
        Waiting.pop_front();
        ++Running;
        ++Inside;
        tasks.push_back(new TPoolTask(Pool, std::move(job.Proc), std::move(job.Data), ASelf));
    }
    return tasks;
}

void TQJobGroupPrivate::JobEnded(const std::shared_ptr<TQJobGroupPrivate>& ASelf) {
    std::vector<TPoolTask*> next;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(State.Mutex);
        --Running;
        next = TakeStartableLocked(ASelf);
        done = Running == 0 && Waiting.empty() && !Destroying;
        State.NotifyLocked();
    }
    for (TPoolTask* task : next)
        Pool->Start(task);
    // Owner is alive: its destructor waits until Inside is back to 0.
    if (done && Owner->AfterDone)
        RunGuarded([this] { Owner->AfterDone(); });
    std::lock_guard<std::mutex> lock(State.Mutex);
    --Inside;
    State.NotifyLocked();
}

void TQJobGroupPrivate::JobDropped() {
    std::lock_guard<std::mutex> lock(State.Mutex);
    --Running;
    --Inside;
    State.NotifyLocked();
}

// ---------------------------------------------------------------------------
// TQWorkers

TQWorkers& TQWorkers::Instance() {
    // Never destroyed on purpose: worker threads may still exist while the
    // process destroys its statics.
    static TQWorkers* instance = new TQWorkers;
    return *instance;
}

TQWorkers::TQWorkers() : d(new TQWorkersPrivate) {}

TQWorkers::~TQWorkers() {
    Clear(true);
    delete d->Pool;
    delete d;
}

void TQWorkers::SetMaxWorkers(int AValue) {
    d->Pool->setMaxThreadCount(AValue < 1 ? 1 : AValue);
}

int TQWorkers::MaxWorkers() const {
    return d->Pool->maxThreadCount();
}

int TQWorkers::BusyWorkers() const {
    return d->Busy.load();
}

void TQWorkers::Post(TQJobProc AProc, TQJobExtData* AData) {
    d->Start(new TPoolTask(d, std::move(AProc), std::unique_ptr<TQJobExtData>(AData), nullptr));
}

namespace {

void ArmDelay(TQWorkersPrivate* APool, TQDelayProc AProc, int AMsecs, bool ARepeat, quint64 AGeneration) {
    if (APool->DelayGeneration.load() != AGeneration)
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    APool->Timers.emplace_back(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [APool, timer, AProc, AMsecs, ARepeat, AGeneration] {
        if (APool->DelayGeneration.load() != AGeneration)
            return;
        if (ARepeat) {
            // The next run is due one delay after this one started.
            timer->start(AMsecs);
        } else {
            auto& timers = APool->Timers;
            timers.erase(std::remove(timers.begin(), timers.end(), QPointer<QTimer>(timer)), timers.end());
            timer->deleteLater();
        }
        RunGuarded(AProc);
    });
    timer->start(AMsecs);
}

void DisarmDelays(TQWorkersPrivate* APool) {
    for (const QPointer<QTimer>& timer : APool->Timers) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    APool->Timers.clear();
}

} // namespace

void TQWorkers::Delay(TQDelayProc AProc, qint64 ADelay, bool ARepeat) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const qint64 msecs = ADelay <= 0 ? 0 : (ADelay + 5) / 10;
    const int interval = int(qMin<qint64>(msecs, std::numeric_limits<int>::max()));
    const quint64 generation = d->DelayGeneration.load();
    TQWorkersPrivate* pool = d;
    if (OnUiThread()) {
        ArmDelay(pool, std::move(AProc), interval, ARepeat, generation);
        return;
    }
    RaceInvoke(
        app,
        [pool, AProc = std::move(AProc), interval, ARepeat, generation]() mutable {
            ArmDelay(pool, std::move(AProc), interval, ARepeat, generation);
        },
        Qt::QueuedConnection);
}

void TQWorkers::Clear(bool AWaitRunning) {
    ++d->DelayGeneration;
    if (OnUiThread()) {
        DisarmDelays(d);
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        TQWorkersPrivate* pool = d;
        RaceInvoke(
            app, [pool] { DisarmDelays(pool); }, Qt::QueuedConnection);
    }

    std::vector<std::shared_ptr<TQJobGroupPrivate>> groups;
    {
        std::lock_guard<std::mutex> lock(d->Idle.Mutex);
        for (const auto& weak : d->Groups)
            if (auto group = weak.lock())
                groups.push_back(std::move(group));
    }
    for (const auto& group : groups)
        group->TakeWaiting(); // freed here, outside the group's lock
    groups.clear();

    d->Pool->clear();
    if (AWaitRunning)
        WaitForIdle(-1);
}

bool TQWorkers::WaitForIdle(int AMsecs) {
    std::unique_lock<std::mutex> lock(d->Idle.Mutex);
    return d->Idle.Wait(
        lock, [this] { return d->Pending == 0; }, AMsecs);
}

// ---------------------------------------------------------------------------
// TQJobGroup

TQJobGroup::TQJobGroup(bool AByOrder)
    : d(std::make_shared<TQJobGroupPrivate>(this, TQWorkers::Instance().d, AByOrder)) {
    std::lock_guard<std::mutex> lock(d->Pool->Idle.Mutex);
    auto& groups = d->Pool->Groups;
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.expired(); }),
                 groups.end());
    groups.push_back(d);
}

TQJobGroup::~TQJobGroup() {
    {
        std::lock_guard<std::mutex> lock(d->State.Mutex);
        d->Destroying = true;
    }
    d->TakeWaiting();
    std::unique_lock<std::mutex> lock(d->State.Mutex);
    d->State.Wait(
        lock, [this] { return d->Inside == 0; }, -1);
}

void TQJobGroup::SetMaxWorkers(int AValue) {
    std::vector<TPoolTask*> tasks;
    {
        std::lock_guard<std::mutex> lock(d->State.Mutex);
        d->MaxWorkers = AValue;
        tasks = d->TakeStartableLocked(d);
    }
    for (TPoolTask* task : tasks)
        d->Pool->Start(task);
}

int TQJobGroup::MaxWorkers() const {
    std::lock_guard<std::mutex> lock(d->State.Mutex);
    return d->MaxWorkers;
}

void TQJobGroup::Add(TQJobProc AProc, TQJobExtData* AData) {
    std::unique_ptr<TQJobExtData> data(AData);
    TPoolTask* task = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->State.Mutex);
        if (d->Destroying)
            return; // dropped; the data is freed on the way out
        if (d->HasRoomLocked()) {
            ++d->Running;
            ++d->Inside;
            task = new TPoolTask(d->Pool, std::move(AProc), std::move(data), d);
        } else {
            d->Waiting.push_back({std::move(AProc), std::move(data)});
        }
    }
    if (task)
        d->Pool->Start(task);
}

void TQJobGroup::Cancel(bool AWaitRunning) {
    d->TakeWaiting();
    if (!AWaitRunning)
        return;
    std::unique_lock<std::mutex> lock(d->State.Mutex);
    d->State.Wait(
        lock, [this] { return d->Running == 0; }, -1);
}

int TQJobGroup::RunningCount() const {
    std::lock_guard<std::mutex> lock(d->State.Mutex);
    return d->Running;
}

int TQJobGroup::WaitingCount() const {
    std::lock_guard<std::mutex> lock(d->State.Mutex);
    return int(d->Waiting.size());
}
