// Handing window work from job threads to the UI thread.
#include "app/Main.h"
#include "app/UiHandOver.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

bool WaitReady(std::future<bool>& AResult) {
    return QTest::qWaitFor(
        [&] { return AResult.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
}

TEST(HandOver, RunsTheWorkOnTheUiThreadAndWaitsForIt) {
    THandOver handOver;
    QThread* ranOn = nullptr;
    int value = 0;
    std::future<bool> result = std::async(std::launch::async, [&] {
        const bool ran = handOver.Run([&] {
            ranOn = QThread::currentThread();
            value = 42;
        });
        // Seen here only because Run waited for the work.
        return ran && value == 42;
    });
    ASSERT_TRUE(WaitReady(result));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(ranOn, qApp->thread());
}

TEST(HandOver, AfterCloseNothingRunsAndAWaitingJobIsLetGo) {
    THandOver handOver;
    std::atomic<bool> ran{false};
    std::promise<void> started;
    // The UI thread serves no event until after Close: the job is waiting (or
    // about to post) when closing begins.
    std::future<bool> result = std::async(std::launch::async, [&] {
        started.set_value();
        return handOver.Run([&] { ran = true; });
    });
    started.get_future().wait();
    handOver.Close();
    EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    // A call that was already queued finds closing begun and does nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran.load());

    std::future<bool> later =
        std::async(std::launch::async, [&] { return handOver.Run([&] { ran = true; }); });
    EXPECT_FALSE(later.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(handOver.Closing());
}

TEST(HandOver, AnErrorOfTheWorkReachesTheJob) {
    THandOver handOver;
    std::future<bool> result = std::async(std::launch::async, [&] {
        try {
            handOver.Run([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "boom";
        }
        return false;
    });
    ASSERT_TRUE(WaitReady(result));
    EXPECT_TRUE(result.get());
}

TEST(HandOver, OnTheUiThreadTheWorkRunsAtOnce) {
    THandOver handOver;
    int value = 0;
    EXPECT_TRUE(handOver.Run([&] { value = 1; }));
    EXPECT_EQ(value, 1);
    handOver.Close();
    EXPECT_FALSE(handOver.Run([&] { value = 2; }));
    EXPECT_EQ(value, 1);
}

// The message handlers wait for the UI thread while holding the message lock:
// called on the UI thread they would wait for themselves. Debug and sanitizer
// builds stop there at once.
TEST(ThreadContract, MessageHandlersRefuseTheUiThread) {
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "thread checks are compiled into debug and sanitizer builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto handlers = std::make_shared<TMainHandlers>(nullptr);
    EXPECT_DEATH(handlers->ShowMsg(QStringLiteral("x")), "must never run on the UI thread");
    EXPECT_DEATH(handlers->FillSongList(QStringLiteral("{\"hash\":\"A\"}")), "must never run on the UI thread");
#endif
}

} // namespace
