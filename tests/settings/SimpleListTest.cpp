// The lockable list: pops, owned items, the index cursor and the lock.
#include "platform/Exceptions.h"
#include "platform/Monitor.h"
#include "settings/uSimpleList.h"

#include "tests/platform/PrintCases.h"
#include "tests/support/TimeScale.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Copies the items out in iteration order, so a whole list can be compared and printed in one
// check without popping anything.
QStringList Contents(const TSimpleList<QString>& AList) {
    QStringList out;
    for (const QString& s : AList)
        out << s;
    return out;
}

// --- pops ---

struct TPopCase {
    const char* Name;
    QStringList Start;
    // Takes the list by non-const reference, so one case can chain several pops, as MiddleThenLast
    // does.
    std::function<QString(TSimpleList<QString>&)> Pop;
    QString Returned; // empty: the empty value
    QStringList Left;
};

PRINT_CASE_BY_NAME(TPopCase)

class PopTest : public ::testing::TestWithParam<TPopCase> {};

TEST_P(PopTest, ReturnsItemAndLeavesRest) {
    const TPopCase& c = GetParam();
    TSimpleList<QString> list;
    for (const QString& s : c.Start)
        list.Add(s);
    // 5 lies past the end of every start list, which holds at most three items, so a pop that
    // clamped or shifted the cursor would show.
    list.SetCurIndexPos(5);

    EXPECT_EQ(c.Pop(list), c.Returned);
    EXPECT_EQ(Contents(list), c.Left);
    EXPECT_EQ(list.CurIndexPos(), 5) << "a pop never moves the cursor";
}

// Valid indexes are 0 to 2, so the cases with -1 and 3 sit just outside either end. An index out
// of range returns the empty value and leaves all three items.
const QStringList abc{"a", "b", "c"};

INSTANTIATE_TEST_SUITE_P(
    SimpleList, PopTest,
    ::testing::Values(TPopCase{"FirstOnEmpty", {}, [](auto& l) { return l.PopFirst(); }, {}, {}},
                      TPopCase{"LastOnEmpty", {}, [](auto& l) { return l.PopLast(); }, {}, {}},
                      TPopCase{"IndexMinusOne", abc, [](auto& l) { return l.PopByIndex(-1); }, {}, abc},
                      TPopCase{"IndexCount", abc, [](auto& l) { return l.PopByIndex(3); }, {}, abc},
                      TPopCase{"IndexFarOut", abc, [](auto& l) { return l.PopByIndex(1 << 30); }, {}, abc},
                      TPopCase{"IndexMiddle", abc, [](auto& l) { return l.PopByIndex(1); }, "b", {"a", "c"}},
                      TPopCase{"First", abc, [](auto& l) { return l.PopFirst(); }, "a", {"b", "c"}},
                      TPopCase{"Last", abc, [](auto& l) { return l.PopLast(); }, "c", {"a", "b"}},
                      TPopCase{"MiddleThenLast",
                               abc,
                               [](auto& l) {
                                   // A statement of its own fixes the order, since the operands of
                                   // + may be evaluated either way round. Removing "b" moves "c"
                                   // from index 2 to 1, PopLast then takes it, and the joined
                                   // result is "bc".
                                   const QString b = l.PopByIndex(1);
                                   return b + l.PopLast();
                               },
                               "bc",
                               {"a"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// For pointers the empty value is null. Null items may be added too, so a null result alone does
// not prove that the list was empty.
TEST(SimpleList, PopOnEmptyPointerListGivesNull) {
    TClassSimpleList<int> list;
    EXPECT_EQ(list.PopFirst(), nullptr);
    EXPECT_EQ(list.PopLast(), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SimpleList, BaseOperations) {
    TSimpleList<int> list;
    for (int i = 0; i < 4; ++i)
        list.Add(i * 10);
    // From 0, 10, 20, 30 this drops 10. Index 1 then holds 20 and the last valid index is 2, which
    // makes 3 the first one out of range.
    list.Delete(1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], 20);
    // Indexing and Delete raise when out of range, unlike PopByIndex, which returns the empty
    // value.
    EXPECT_THROW(list[3], Exception);
    EXPECT_THROW(list.Delete(-1), Exception);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// --- owned items ---

// Counts how often each item was destroyed.
class TCounted {
public:
    // Keeps a reference to the map, so the map must outlive every item.
    TCounted(std::map<int, int>& AFreed, int AId) : FFreed(AFreed), FId(AId) {}
    ~TCounted() { ++FFreed[FId]; }
    int Id() const { return FId; }

private:
    std::map<int, int>& FFreed;
    int FId;
};

class OwnedItems : public ::testing::Test {
protected:
    void Fill(TSimpleList<TCounted*>& AList, int AFirst, int ACount) {
        for (int i = AFirst; i < AFirst + ACount; ++i)
            AList.Add(new TCounted(Freed, i));
    }
    // Looks before reading, because Freed[AId] on an unknown id would insert a zero entry and
    // upset the checks on Freed.empty() and Freed.size().
    int FreedCount(int AId) { return Freed.count(AId) ? Freed[AId] : 0; }

    std::map<int, int> Freed;
};

TEST_F(OwnedItems, DestroyFreesOnlyItemsStillHeld) {
    TCounted* popped[2];
    {
        // The inner scope ends the list's life before the counts are checked.
        TClassSimpleList<TCounted> list;
        Fill(list, 0, 4);
        list.Add(nullptr); // skipped without error
        // Takes id 1, after which PopFirst takes id 0. Ids 2 and 3 and the null item are left for
        // the list's destructor.
        popped[0] = list.PopByIndex(1);
        popped[1] = list.PopFirst();
    }
    EXPECT_EQ(FreedCount(2), 1);
    EXPECT_EQ(FreedCount(3), 1);
    // Popped items belong to whoever popped them: still alive and usable.
    EXPECT_EQ(FreedCount(0), 0);
    EXPECT_EQ(FreedCount(1), 0);
    EXPECT_EQ(popped[0]->Id(), 1);
    EXPECT_EQ(popped[1]->Id(), 0);
    delete popped[0];
    delete popped[1];
    // Two entries come from the list and two from the deletes above; the null item added none.
    EXPECT_EQ(Freed.size(), 4u);
}

TEST_F(OwnedItems, ClearAndFreeAllItemsFreesOnceAndListIsReusable) {
    {
        TClassSimpleList<TCounted> list;
        Fill(list, 0, 3);
        // A cursor other than -1 is needed here for the reset below to be visible.
        list.SetCurIndexPos(2);
        list.ClearAndFreeAllItems();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.CurIndexPos(), -1);
        for (int id = 0; id < 3; ++id)
            EXPECT_EQ(FreedCount(id), 1) << id;

        Fill(list, 10, 2);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list[1]->Id(), 11);
    }
    // Ids 0 to 2 must still stand at 1 after the destructor has run: items already released are
    // not visited again.
    for (int id : {0, 1, 2, 10, 11})
        EXPECT_EQ(FreedCount(id), 1) << id;
}

// A plain list of pointers owns nothing: the release step frees nothing but
// still resets the cursor.
TEST_F(OwnedItems, PlainListReleasesNothingButResetsCursor) {
    TSimpleList<TCounted*> list;
    Fill(list, 0, 2);
    // The pointers are taken before the release step, as the emptied list no longer leads to the
    // items and the test has to delete them itself.
    TCounted* a = list[0];
    TCounted* b = list[1];
    list.SetCurIndexPos(1);
    list.ClearAndFreeAllItems();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CurIndexPos(), -1);
    EXPECT_TRUE(Freed.empty());
    delete a;
    delete b;
}

// A descendant that keeps its items.
class TKeepingList : public TClassSimpleList<TCounted> {
public:
    TKeepingList() { FNeedFreeItem = false; }
};

TEST_F(OwnedItems, NeedFreeItemFalseKeepsItemsAndCursor) {
    std::vector<TCounted*> items;
    {
        TKeepingList list;
        Fill(list, 0, 3);
        for (TCounted* item : list)
            items.push_back(item);
        list.SetCurIndexPos(4);
        list.ClearAndFreeAllItems();
        EXPECT_EQ(list.Count(), 0);
        // With FNeedFreeItem false the release step empties the list but skips the cursor reset,
        // which even a plain list performs.
        EXPECT_EQ(list.CurIndexPos(), 4);
        list.Add(items[0]); // destroyed with the list below, still not freed
    }
    EXPECT_TRUE(Freed.empty());
    for (TCounted* item : items)
        delete item;
}

// FreeItem sees every item in index order.
class TRecordingList : public TSimpleList<int> {
public:
    // The release has to run from this destructor: once the base destructor is running, virtual
    // calls no longer reach this class's FreeItem.
    ~TRecordingList() override { ReleaseAndEmpty(); }
    std::vector<int> Released;

protected:
    void FreeItem(int& AItem) override { Released.push_back(AItem); }
};

TEST(SimpleList, ReleaseStepVisitsItemsInIndexOrder) {
    TRecordingList list;
    // Neither sorted nor the same backwards, so only a walk in index order gives 5, 3, 9.
    for (int v : {5, 3, 9})
        list.Add(v);
    list.ClearAndFreeAllItems();
    EXPECT_EQ(list.Released, (std::vector<int>{5, 3, 9}));
}

TEST(SimpleList, CursorIsOnlyMovedByReleaseStep) {
    TSimpleList<int> list;
    list.SetCurIndexPos(7);
    EXPECT_EQ(list.CurIndexPos(), 7);
    list.Add(1);
    list.Add(2);
    list.PopLast();
    list.Delete(0);
    EXPECT_EQ(list.CurIndexPos(), 7);
    list.SetCurIndexPos(-42); // no range check
    EXPECT_EQ(list.CurIndexPos(), -42);
}

// --- lock ---

// Runs AFn on another thread and hands back the Exception message it raised
// ("" when it raised none).
QString RaisedOnOtherThread(const std::function<void()>& AFn) {
    // Written by the other thread and read only after join, which orders the two accesses without
    // a lock.
    QString message;
    std::thread t([&] {
        // An exception that left the thread function would end the whole process, so it is turned
        // into a message here.
        try {
            AFn();
        } catch (const Exception& e) {
            message = e.Message();
        }
    });
    t.join();
    return message;
}

TEST(Monitor, ReentrantForHolderAndFreeAfterMatchingExits) {
    TMonitor monitor;
    monitor.Enter();
    monitor.Enter();
    // Probes from a new thread, because the holder's own TryEnter would succeed through
    // reentrancy. TryEnter does not wait, so the join returns even while the monitor is held.
    const auto otherTryEnter = [&] {
        bool got = false;
        std::thread t([&] {
            got = monitor.TryEnter();
            // Ownership belongs to the thread, so the probe must leave the monitor itself before
            // it ends.
            if (got)
                monitor.Exit();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherTryEnter());
    monitor.Exit();
    EXPECT_FALSE(otherTryEnter()) << "one Exit per Enter";
    monitor.Exit();
    EXPECT_TRUE(otherTryEnter());
    EXPECT_FALSE(monitor.IsHeldByCurrentThread());
}

TEST(Monitor, ExitByNonHolderRaisesAndKeepsHold) {
    TMonitor monitor;
    EXPECT_THROW(monitor.Exit(), Exception) << "nobody holds it";
    monitor.Enter();
    EXPECT_EQ(RaisedOnOtherThread([&] { monitor.Exit(); }), QStringLiteral("Object lock not owned"));
    EXPECT_TRUE(monitor.IsHeldByCurrentThread());
    monitor.Exit();
}

TEST(SimpleList, SecondThreadGetsLockOnlyAfterBothUnlocks) {
    TSimpleList<int> list;
    list.Lock();
    list.Lock();

    std::mutex m;
    std::condition_variable cv;
    // started and acquired are guarded by m, while the two counters are atomic because they are
    // touched outside it.
    bool started = false;
    bool acquired = false;
    std::atomic<int> unlocksBefore{-1};
    std::atomic<int> unlocksDone{0};

    std::thread other([&] {
        {
            std::lock_guard<std::mutex> g(m);
            started = true;
        }
        cv.notify_all();
        list.Lock(); // blocks until the main thread has left both levels
        // Read right after Lock returns, so it records how many unlocks the main thread had
        // announced by then.
        unlocksBefore = unlocksDone.load();
        list.Add(1);
        list.Unlock();
        {
            std::lock_guard<std::mutex> g(m);
            acquired = true;
        }
        cv.notify_all();
    });

    {
        std::unique_lock<std::mutex> g(m);
        // started only shows that the thread is about to call Lock. If it gets there late it reads
        // 2 all the same, so timing cannot fail the check.
        ASSERT_TRUE(cv.wait_for(g, Scaled(std::chrono::seconds(30)), [&] { return started; }));
    }
    list.Add(0); // still ours
    // Each count is stored before its Unlock. Stored after, the other thread could take the lock
    // in between and read 1 although both levels had been left.
    unlocksDone = 1;
    list.Unlock();
    unlocksDone = 2;
    list.Unlock();
    {
        std::unique_lock<std::mutex> g(m);
        EXPECT_TRUE(cv.wait_for(g, Scaled(std::chrono::seconds(30)), [&] { return acquired; }));
    }
    other.join();
    EXPECT_EQ(unlocksBefore.load(), 2);
    EXPECT_EQ(list.Count(), 2);
    // The main thread added 0 while it still held the lock, so it comes before the other thread's
    // 1.
    EXPECT_EQ(list[0], 0);
}

TEST(SimpleList, UnlockByNonHolderRaises) {
    TSimpleList<int> list;
    list.Lock();
    EXPECT_EQ(RaisedOnOtherThread([&] { list.Unlock(); }), QStringLiteral("Object lock not owned"));
    list.Unlock();
    // Even the thread that held the lock last gets an error for one Unlock too many.
    EXPECT_THROW(list.Unlock(), Exception);
}

} // namespace
