// The worker pool, its delayed jobs on the UI thread, and job groups.
#include "tests/support/TestGate.h"
#include "platform/Exceptions.h"
#include "platform/QWorker.h"
#include "platform/RaceAnnotations.h"
#include "tests/platform/LogTestSupport.h"
#include "tests/support/TimeScale.h"

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Upper bound for every wait in these tests. A wait ends as soon as its condition holds, so only a
// failing test spends the whole time.
const int KWaitMs = ScaledMs(30000);


// Job data that counts its own destruction.
class TCountedData : public TQJobExtData {
public:
    // The counter is held by reference and must outlive the data, which the pool or a group may
    // delete long after the job was posted.
    TCountedData(const QString& AText, std::atomic<int>& AFreed) : TQJobExtData(AText), FFreed(AFreed) {}
    // Data may be destroyed on a worker thread while the test thread reads the count, hence the
    // atomic.
    ~TCountedData() override { ++FFreed; }

private:
    std::atomic<int>& FFreed;
};

// The pool is shared by the whole process, so the fixture gives each test the same starting point:
// ten workers, nothing queued and a log of its own. Jobs are held at gates, which lets a test look
// at the counts while they are known to be running.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pool().SetMaxWorkers(10);
        TTempExeDir::Install();
    }
    void TearDown() override {
        // Opened before the wait, because a failed ASSERT can leave a test early with jobs still
        // at their gates, and the pool would then never become idle.
        for (TGate& gate : FGates)
            gate.Open();
        EXPECT_TRUE(Pool().WaitForIdle(KWaitMs));
        // Also ends delayed jobs, so a repeating one cannot carry on into the next test.
        Pool().Clear(true);
        Pool().SetMaxWorkers(10);
    }

    static TQWorkers& Pool() { return TQWorkers::Instance(); }
    // The references stay valid while more gates are added, since a deque does not move its
    // elements when it grows at the end. Jobs and tests keep them for the whole test.
    TGate& NewGate() { return FGates.emplace_back(); }
    // Processes events while it waits, so delayed jobs and calls queued to the UI thread can run
    // in the meantime.
    static bool WaitFor(const std::function<bool()>& APred) { return QTest::qWaitFor(APred, KWaitMs); }

    // Entries of the test's log file (entry lines only).
    QStringList LoggedEntries() {
        // Date lines are left out so that the number of entries does not depend on whether a new
        // day has begun.
        TQLog::Instance().Flush();
        QStringList entries;
        for (const QString& line : LogLines(DecodeLog(ReadBytes(FExeDir.PlainLog()))))
            if (!QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d\\]$")).match(line).hasMatch())
                entries << line;
        return entries;
    }

    TTempExeDir FExeDir;
    std::deque<TGate> FGates;
};

TEST(JobDataTest, TextAndParameterList) {
    // Data made from a text has no parameters, and asking for one gives an invalid QVariant.
    TQJobExtData text(QStringLiteral("https://example.com/list"));
    EXPECT_EQ(text.AsString(), QStringLiteral("https://example.com/list"));
    EXPECT_EQ(text.ParamCount(), 0);
    EXPECT_FALSE(text.GetParams(0).isValid());

    TQJobExtData params(
        QVariantList{3, QStringLiteral("歌名"), QStringLiteral("歌手"), QStringLiteral("ABCDEF")});
    ASSERT_EQ(params.ParamCount(), 4);
    EXPECT_EQ(params.GetParams(0).toInt(), 3);
    EXPECT_EQ(params.GetParams(1).toString(), QStringLiteral("歌名"));
    EXPECT_EQ(params.GetParams(3).toString(), QStringLiteral("ABCDEF"));
    // One past the last index and one below the first: both give an invalid QVariant instead of
    // reaching outside the list.
    EXPECT_FALSE(params.GetParams(4).isValid());
    EXPECT_FALSE(params.GetParams(-1).isValid());
}

TEST_F(WorkerTest, BusyCountFollowsRunningJobsOfPoolAndGroups) {
    TGate& gate = NewGate();
    // Three jobs here and two in the group stay below both limits, ten for the pool and five for
    // the group, so all five can be held at the gate together.
    for (int i = 0; i < 3; ++i)
        Pool().Post([&](TQJob&) { gate.Wait(); });
    TQJobGroup group;
    group.SetMaxWorkers(5);
    for (int i = 0; i < 2; ++i)
        group.Add([&](TQJob&) { gate.Wait(); }, nullptr);

    // Jobs of a group run on the pool's workers, so one count covers both: 3 + 2 = 5.
    ASSERT_TRUE(WaitFor([] { return Pool().BusyWorkers() == 5; })) << Pool().BusyWorkers();
    EXPECT_EQ(Pool().MaxWorkers(), 10);
    EXPECT_FALSE(Pool().WaitForIdle(20)); // jobs still block: the wait reports a time-out
    gate.Open();
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_EQ(Pool().BusyWorkers(), 0);
}

TEST_F(WorkerTest, DataIsFreedAfterTheJobEnded) {
    std::atomic<int> freed{0};
    // Starts at -1, so the 0 expected later also proves that the job ran and looked at the
    // counter.
    std::atomic<int> freedWhileRunning{-1};
    QString seen;
    Qt::HANDLE jobThread = nullptr;
    Pool().Post(
        [&](TQJob& AJob) {
            freedWhileRunning = freed.load();
            seen = AJob.ExtData()->AsString();
            jobThread = QThread::currentThreadId();
        },
        new TCountedData(QStringLiteral("link"), freed));
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    // The data must still exist while the job reads it, and must be gone, freed exactly once, by
    // the time the pool reports idle.
    EXPECT_EQ(freedWhileRunning.load(), 0);
    EXPECT_EQ(seen, QStringLiteral("link"));
    EXPECT_EQ(freed.load(), 1);
    EXPECT_NE(jobThread, QThread::currentThreadId());

    bool sawNoData = false;
    // A job posted without data gets a null ExtData, so a job has to know whether it was given
    // any.
    Pool().Post([&](TQJob& AJob) { sawNoData = AJob.ExtData() == nullptr; });
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_TRUE(sawNoData);
}

struct TEscapeCase {
    const char* Name;
    // Called inside the job, so that the exception leaves the job's own function and reaches the
    // pool.
    std::function<void()> Throw;
    QString Logged; // empty: nothing may be logged
};

TEST_F(WorkerTest, ErrorsEscapingAJobEndOnlyThatJob) {
    // EAbort ends a job silently. Anything else leaves one error line, and a thrown value that is
    // no exception object gets a fixed text.
    const TEscapeCase cases[] = {
        {"EAbort", [] { throw EAbort(); }, QString()},
        {"Exception", [] { throw Exception(QStringLiteral("下载失败：磁盘已满")); },
         QStringLiteral("下载失败：磁盘已满")},
        {"std::exception", [] { throw std::runtime_error("bad thing"); }, QStringLiteral("bad thing")},
        {"unknown", [] { throw 42; }, QStringLiteral("未知异常")},
    };
    for (const TEscapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log file is shared by all four cases, so each looks only at the entries added after
        // this count.
        const int before = int(LoggedEntries().size());
        std::atomic<int> freed{0};
        Pool().Post([&](TQJob&) { c.Throw(); }, new TCountedData(QString(), freed));
        ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
        // The data must be freed even though the job ended by an exception.
        EXPECT_EQ(freed.load(), 1);

        // The pool keeps working after the error.
        bool ranAfter = false;
        // Runs before the log is read, so an entry caused by this plain job would show up as well.
        Pool().Post([&](TQJob&) { ranAfter = true; });
        ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
        EXPECT_TRUE(ranAfter);

        const QStringList added = LoggedEntries().mid(before);
        if (c.Logged.isEmpty()) {
            EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(added.size(), 1) << added.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(added[0].endsWith(QStringLiteral("[ERROR]:") + c.Logged)) << added[0].toStdString();
        }
    }
}

TEST_F(WorkerTest, ClearDropsQueuedJobsAndGroupWaitingJobs) {
    // Two workers, both held at the gate, so nothing posted afterwards can start before the pool
    // is cleared.
    Pool().SetMaxWorkers(2);
    TGate& gate = NewGate();
    std::atomic<int> blockersDone{0};
    for (int i = 0; i < 2; ++i)
        Pool().Post([&](TQJob&) {
            gate.Wait();
            ++blockersDone;
        });
    // Both blockers must have started. One that was still queued would be dropped by Clear too.
    ASSERT_TRUE(WaitFor([] { return Pool().BusyWorkers() == 2; }));

    std::atomic<int> freed{0};
    std::atomic<int> droppedRan{0};
    for (int i = 0; i < 5; ++i)
        Pool().Post([&](TQJob&) { ++droppedRan; }, new TCountedData(QString(), freed));
    // A group whose first job sits in the pool's queue and whose others wait in the group.
    TQJobGroup group;
    // With a limit of one, the group hands its first job to the pool and keeps the other two,
    // which gives the waiting count of 2 checked below.
    group.SetMaxWorkers(1);
    std::atomic<int> afterDone{0};
    group.AfterDone = [&] { ++afterDone; };
    for (int i = 0; i < 3; ++i)
        group.Add([&](TQJob&) { ++droppedRan; }, new TCountedData(QString(), freed));
    EXPECT_EQ(group.WaitingCount(), 2);

    // Returns while the two blockers still stand at the gate, since the gate opens only after it.
    Pool().Clear(false);
    // Five jobs of the pool and three of the group: the data of dropped jobs is freed within
    // Clear, not at some later time.
    EXPECT_EQ(freed.load(), 8);
    // The group must learn that its queued job is gone. Otherwise its only place would stay taken
    // and the job added at the end of this test would never start.
    EXPECT_EQ(group.RunningCount(), 0);
    EXPECT_EQ(group.WaitingCount(), 0);

    gate.Open();
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_EQ(blockersDone.load(), 2);
    EXPECT_EQ(droppedRan.load(), 0);
    EXPECT_EQ(afterDone.load(), 0); // dropped jobs never ran, so none ended

    // The group still works after the pool was cleared.
    group.Add([&](TQJob&) {}, nullptr);
    ASSERT_TRUE(WaitFor([&] { return afterDone == 1; }));
}

TEST_F(WorkerTest, DelayedJobsRunOnTheUiThreadUntilCleared) {
    // The UI thread is the one the application object belongs to, whichever thread asked for the
    // delay.
    QThread* const uiThread = QCoreApplication::instance()->thread();
    std::atomic<int> repeats{0};
    std::atomic<int> onceRuns{0};
    std::atomic<int> offUiThread{0};
    auto onUi = [&] {
        if (QThread::currentThread() != uiThread)
            ++offUiThread;
    };
    // The delay counts in tenths of a millisecond, so 100 is 10 ms and the 50 of the one-shot job
    // is 5 ms.
    Pool().Delay(
        [&] {
            onUi();
            ++repeats;
        },
        100, true); // every 10 ms
    // A one-shot job scheduled from a worker thread.
    Pool().Post([&](TQJob&) {
        Pool().Delay(
            [&] {
                onUi();
                ++onceRuns;
            },
            50, false);
    });
    // Three repeats show that the job comes back. The one-shot job must have run before Clear, or
    // it would be dropped as well.
    ASSERT_TRUE(WaitFor([&] { return repeats >= 3 && onceRuns >= 1; }));

    Pool().Clear(false);
    const int atClear = repeats;
    // A later single run proves time has passed on the UI thread after Clear.
    bool marker = false;
    // 500 is 50 ms, about five periods of the repeating job. Had it survived Clear, its count
    // would have grown by the time the marker is set.
    Pool().Delay([&] { marker = true; }, 500, false);
    ASSERT_TRUE(WaitFor([&] { return marker; }));
    EXPECT_EQ(repeats.load(), atClear);
    EXPECT_EQ(onceRuns.load(), 1);
    EXPECT_EQ(offUiThread.load(), 0);
}

// --- job groups ------------------------------------------------------------

TEST_F(WorkerTest, GroupRunsAtMostMaxJobsFirstComeFirstServed) {
    TQJobGroup group;
    group.SetMaxWorkers(5);
    // Guards started, running and peak, which up to five jobs change at the same time.
    std::mutex lock;
    std::vector<int> started;
    int running = 0, peak = 0;
    // A gate for each job, so the test decides which job ends next.
    std::vector<TGate*> gates;
    for (int i = 0; i < 12; ++i)
        gates.push_back(&NewGate());
    for (int i = 0; i < 12; ++i)
        group.Add(
            [&, i](TQJob& AJob) {
                {
                    // The lock is released before the job waits at its gate. Holding it there
                    // would keep the other jobs from recording their start.
                    std::lock_guard<std::mutex> g(lock);
                    started.push_back(AJob.ExtData()->GetParams(0).toInt());
                    peak = std::max(peak, ++running);
                }
                gates[i]->Wait();
                std::lock_guard<std::mutex> g(lock);
                --running;
            },
            new TQJobExtData(QVariantList{i}));
    auto startedCount = [&] {
        std::lock_guard<std::mutex> g(lock);
        return int(started.size());
    };
    ASSERT_TRUE(WaitFor([&] { return startedCount() == 5; }));
    EXPECT_EQ(group.RunningCount(), 5);
    // 12 jobs less the 5 running.
    EXPECT_EQ(group.WaitingCount(), 7);
    {
        std::lock_guard<std::mutex> g(lock);
        // Compared as a set, because the first five start on different threads and may record
        // themselves in any order.
        EXPECT_EQ(std::set<int>(started.begin(), started.end()), (std::set<int>{0, 1, 2, 3, 4}));
    }
    // Each job that ends lets exactly the longest-waiting one start.
    for (int k = 0; k < 7; ++k) {
        // Opening gate 0 ends job 0, so job 5 starts and the count reaches 6; the last round opens
        // gate 6 and starts job 11, the twelfth. As only one job starts per round, the last
        // recorded number is certain.
        gates[k]->Open();
        ASSERT_TRUE(WaitFor([&] { return startedCount() == 6 + k; }));
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(started.back(), 5 + k);
    }
    // Gates 7 to 11 are still closed, and their jobs have to end before the pool can be idle.
    for (TGate* gate : gates)
        gate->Open();
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    // The limit was reached and never passed, also while jobs were replacing each other.
    EXPECT_EQ(peak, 5);
    EXPECT_EQ(startedCount(), 12);
}

TEST_F(WorkerTest, AfterDoneRunsOnceOnTheThreadOfTheLastJob) {
    TQJobGroup group;
    // Room for all five jobs at once, so the four quick ones can end while the first is still
    // blocked.
    group.SetMaxWorkers(5);
    std::atomic<int> afterDone{0};
    std::atomic<Qt::HANDLE> afterDoneThread{nullptr};
    std::atomic<Qt::HANDLE> lastJobThread{nullptr};
    group.AfterDone = [&] {
        afterDoneThread = QThread::currentThreadId();
        ++afterDone;
    };
    TGate& gate = NewGate();
    std::atomic<int> quickDone{0};
    // The blocked job comes first, so the group never empties before it ends.
    group.Add(
        [&](TQJob&) {
            gate.Wait();
            lastJobThread = QThread::currentThreadId();
        },
        nullptr);
    for (int i = 0; i < 4; ++i)
        group.Add([&](TQJob&) { ++quickDone; }, nullptr);
    // A quick job raises quickDone before it returns, so the group may still count it as running.
    // Both conditions together show that only the blocked job is left.
    ASSERT_TRUE(WaitFor([&] { return quickDone == 4 && group.RunningCount() == 1; }));
    EXPECT_EQ(afterDone.load(), 0);

    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return afterDone == 1; }));
    // The count is read again once the pool is idle, so a second call arriving late would be
    // caught.
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_EQ(afterDone.load(), 1);
    EXPECT_EQ(afterDoneThread.load(), lastJobThread.load());
    EXPECT_NE(afterDoneThread.load(), QThread::currentThreadId());
}

TEST_F(WorkerTest, JobAddedBeforeTheLastJobEndsKeepsTheGroupOpen) {
    // A failed download is queued again while its job still runs: from the job
    // itself, or by the UI thread that the job handed the work to.
    for (bool viaUiThread : {false, true}) {
        SCOPED_TRACE(viaUiThread ? "added on the UI thread" : "added by the job");
        TQJobGroup group;
        // With one place the second job cannot start until the first has ended. The group then has
        // no running job for a moment but does have a waiting one, and must not take that for the
        // end.
        group.SetMaxWorkers(1);
        // Belongs to the test's thread. The blocking call makes the job wait until that thread has
        // added the second job, which can happen because WaitFor processes events.
        QObject uiContext;
        std::atomic<int> afterDone{0};
        std::atomic<bool> secondRan{false};
        std::atomic<bool> secondRanBeforeDone{false};
        group.AfterDone = [&] {
            secondRanBeforeDone = secondRan.load();
            ++afterDone;
        };
        auto second = [&](TQJob&) { secondRan = true; };
        group.Add(
            [&](TQJob&) {
                if (viaUiThread)
                    RaceInvoke(
                        &uiContext, [&] { group.Add(second, nullptr); }, Qt::BlockingQueuedConnection);
                else
                    group.Add(second, nullptr);
            },
            nullptr);
        // Asks for at least one call, not exactly one, so that a group that finished too early and
        // then again fails on the count below and not on a time-out.
        ASSERT_TRUE(WaitFor([&] { return afterDone >= 1; }));
        ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
        EXPECT_EQ(afterDone.load(), 1);
        EXPECT_TRUE(secondRanBeforeDone.load());
    }
}

TEST_F(WorkerTest, CancelDropsWaitingJobsAndCanWaitForRunningOnes) {
    TQJobGroup group;
    group.SetMaxWorkers(1);
    std::atomic<int> afterDone{0};
    group.AfterDone = [&] { ++afterDone; };
    TGate& gate = NewGate();
    std::atomic<bool> firstEnded{false};
    group.Add(
        [&](TQJob&) {
            gate.Wait();
            firstEnded = true;
        },
        nullptr);
    std::atomic<int> freed{0};
    std::atomic<int> waitingRan{0};
    for (int i = 0; i < 3; ++i)
        group.Add([&](TQJob&) { ++waitingRan; }, new TCountedData(QString(), freed));
    // The first job must already be running, as Cancel is expected to leave it alone and drop only
    // the three behind it.
    ASSERT_TRUE(WaitFor([] { return Pool().BusyWorkers() == 1; }));

    group.Cancel(false); // returns while the first job still blocks
    // The waiting jobs' data is freed by the time Cancel returns, although the group still has a
    // running job.
    EXPECT_EQ(freed.load(), 3);
    EXPECT_EQ(group.WaitingCount(), 0);
    EXPECT_EQ(group.RunningCount(), 1);
    EXPECT_FALSE(firstEnded.load());

    // Must come before Cancel(true), which waits for the running job and would otherwise wait for
    // a gate that nobody opens.
    gate.Open();
    group.Cancel(true);
    EXPECT_TRUE(firstEnded.load());
    EXPECT_EQ(group.RunningCount(), 0);
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_EQ(waitingRan.load(), 0);
    // The cancelled jobs do not count as ended. The one that ran does, so AfterDone still runs
    // once.
    EXPECT_EQ(afterDone.load(), 1);
}

TEST_F(WorkerTest, DestroyingAGroupOnTheUiThreadLetsJobsHandOverToIt) {
    QObject uiContext;
    QThread* const uiThread = QCoreApplication::instance()->thread();
    std::mutex lock;
    std::condition_variable cond;
    // Jobs that have reached the point just before their hand-over; guarded by lock.
    int atHandOver = 0;
    std::atomic<int> handedOver{0};
    std::atomic<int> handedOffUi{0};
    std::atomic<int> afterDone{0};
    std::atomic<int> freed{0};
    std::atomic<int> waitingRan{0};

    // Held by pointer so that the test can destroy the group at a chosen moment, while its jobs
    // are blocked.
    auto group = std::make_unique<TQJobGroup>();
    group->SetMaxWorkers(3);
    group->AfterDone = [&] { ++afterDone; };
    for (int i = 0; i < 3; ++i)
        group->Add(
            [&](TQJob&) {
                {
                    std::lock_guard<std::mutex> g(lock);
                    ++atHandOver;
                    cond.notify_all();
                }
                // The worker stays blocked until the UI thread has run this call. A destructor
                // that waited for the jobs on that thread without letting such calls through would
                // never return.
                RaceInvoke(
                    &uiContext,
                    [&] {
                        if (QThread::currentThread() != uiThread)
                            ++handedOffUi;
                        ++handedOver;
                    },
                    Qt::BlockingQueuedConnection);
            },
            new TCountedData(QString(), freed));
    // The limit of three is used up by the jobs above, so these two stay in the group.
    for (int i = 0; i < 2; ++i)
        group->Add([&](TQJob&) { ++waitingRan; }, new TCountedData(QString(), freed));
    {
        // Without processing events: the three jobs are stuck in their hand-over.
        std::unique_lock<std::mutex> g(lock);
        // Waits on the condition variable and not with WaitFor, which would process events and let
        // the hand-overs finish before the group is destroyed.
        ASSERT_TRUE(cond.wait_for(g, std::chrono::milliseconds(KWaitMs), [&] { return atHandOver == 3; }));
    }
    EXPECT_EQ(handedOver.load(), 0);

    group.reset(); // cancels the two waiting jobs and waits for the three
    // All three hand-overs ran during the destructor, on the UI thread, as none had run before it.
    EXPECT_EQ(handedOver.load(), 3);
    EXPECT_EQ(handedOffUi.load(), 0);
    // Three jobs that ran and two that were cancelled: all five pieces of data are freed by the
    // time the group is gone.
    EXPECT_EQ(freed.load(), 5);
    // A group being destroyed does not call AfterDone, although its three running jobs did end.
    EXPECT_EQ(afterDone.load(), 0);
    ASSERT_TRUE(Pool().WaitForIdle(KWaitMs));
    EXPECT_EQ(waitingRan.load(), 0);
}

} // namespace
