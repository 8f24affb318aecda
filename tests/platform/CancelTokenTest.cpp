// The cancel token of a group of transfers: Cancel ends the running transfers
// of the clients bound to it and their later requests, cuts its pauses short,
// and leaves every other transfer alone.
#include "platform/CancelToken.h"
#include "platform/NetHttpClient.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestGate.h"
#include "tests/support/TimeScale.h"

#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString CancelledMessage = QStringLiteral("已停止（request cancelled）");
// Long enough that a transfer which was not woken would still be waiting.
const int WaitMs = ScaledMs(20000);

// A GET run on its own thread: its outcome and when it has ended.
class TBackgroundGet {
public:
    TBackgroundGet(const QString& AUrl, std::shared_ptr<TCancelToken> AToken) {
        FThread = std::thread([this, AUrl, AToken] {
            TNetHTTPClient client;
            client.SetResponseTimeout(120000); // only Cancel may end it early
            client.SetCancelToken(AToken);
            try {
                FBody = client.Get(AUrl)->ContentBytes();
            } catch (const ENetHTTPClientException& e) {
                FError = e.Message();
            }
            FDone = true;
        });
    }
    ~TBackgroundGet() { FThread.join(); }
    bool Done() const { return FDone.load(); }
    // Valid once Done().
    const QString& Error() const { return FError; }
    const QByteArray& Body() const { return FBody; }

private:
    std::thread FThread;
    std::atomic<bool> FDone{false};
    QString FError;
    QByteArray FBody;
};

class CancelTokenTest : public ::testing::Test {
protected:
    CancelTokenTest() {
        Svc.Server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            Gate.Wait();
            res.set_content("late", "application/octet-stream");
        });
        Svc.ServeRaw("/quick", 200, "quick", "application/octet-stream");
    }
    // Lets the handlers still held go before the service stops.
    ~CancelTokenTest() override { Gate.Open(); }
    // Outlives the service, whose handlers may still be leaving Wait().
    TGate Gate;
    TFakeService Svc;
};

TEST_F(CancelTokenTest, CancelEndsTheBoundTransferAndLeavesOthersRunning) {
    auto token = std::make_shared<TCancelToken>();
    TBackgroundGet bound(Svc.Url(QStringLiteral("/held")), token);
    TBackgroundGet other(Svc.Url(QStringLiteral("/held")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Svc.RequestsTo("/held").size() == 2; }, WaitMs));

    token->Cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound.Done(); }, WaitMs));
    EXPECT_EQ(bound.Error(), CancelledMessage);
    EXPECT_FALSE(other.Done());

    Gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.Done(); }, WaitMs));
    EXPECT_TRUE(other.Error().isEmpty()) << other.Error().toStdString();
    EXPECT_EQ(other.Body(), QByteArray("late"));
}

TEST_F(CancelTokenTest, RequestsAfterCancelFailBeforeTheyStart) {
    auto token = std::make_shared<TCancelToken>();
    token->Cancel();
    token->Cancel(); // a second call changes nothing
    EXPECT_TRUE(token->Cancelled());

    TNetHTTPClient client;
    client.SetCancelToken(token);
    EXPECT_EQ(client.CancelToken(), token);
    QString error;
    try {
        client.Get(Svc.Url(QStringLiteral("/quick")));
    } catch (const ENetHTTPClientException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, CancelledMessage);
    EXPECT_TRUE(Svc.Requests().empty());

    // The token belongs to one run: the client works again under a new one.
    client.SetCancelToken(std::make_shared<TCancelToken>());
    EXPECT_EQ(client.Get(Svc.Url(QStringLiteral("/quick")))->ContentBytes(), QByteArray("quick"));
}

TEST_F(CancelTokenTest, CancelAtAnyMomentOfTheRequestEndsIt) {
    // Cancel lands before the request, while it connects or while it waits
    // for the answer; whichever, the transfer ends without the server. The
    // delays are kept by the clock, busy: a yield may cost a whole time slice
    // on a loaded machine, and many of them the request's time-out.
    for (const auto delay : {0us, 1us, 10us, 100us, 1000us, 10000us, 100000us}) {
        SCOPED_TRACE(delay.count());
        auto token = std::make_shared<TCancelToken>();
        TBackgroundGet get(Svc.Url(QStringLiteral("/held")), token);
        for (const auto until = std::chrono::steady_clock::now() + delay; std::chrono::steady_clock::now() < until;) {
        }
        token->Cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return get.Done(); }, WaitMs));
        EXPECT_EQ(get.Error(), CancelledMessage);
    }
}

TEST(CancelTokenSleepTest, SleepEndsEarlyOnCancel) {
    auto token = std::make_shared<TCancelToken>();
    EXPECT_TRUE(token->Sleep(1ms)); // not cancelled: the time runs out

    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    std::thread sleeper([&] {
        result = token->Sleep(10min);
        done = true;
    });
    // Asleep (waiting, or past the point where it would miss a Cancel):
    // the Cancel below wakes a sleeper rather than one that sees it at once.
    const bool asleep = QTest::qWaitFor([&] { return token->Sleepers() == 1; }, WaitMs);
    EXPECT_TRUE(asleep) << "the sleeper never began to sleep";
    token->Cancel();
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, WaitMs);
    if (!ended) {
        ADD_FAILURE() << "Sleep went on after Cancel";
        std::abort(); // the sleeper would hold the process for ten minutes
    }
    sleeper.join();
    EXPECT_FALSE(result.load());
    EXPECT_EQ(token->Sleepers(), 0);
    EXPECT_FALSE(token->Sleep(10min)); // already cancelled: at once
}

} // namespace
