// The window's list and runs without the window: the remark each row's state
// shows, and a run against the fake service whose outcomes reach the rows of
// their songs, duplicates included, from which the failed rows are told; the
// run's readings tell a row only when what it shows moves.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeSongs.h"

#include "app/RunPresenter.h"
#include "app/RunSetup.h"
#include "platform/CancelToken.h"
#include "platform/QWorker.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

struct TRemarkCase {
    const char* Name;
    TSongState State;
    bool Existing;
    const char* Reason;
    qint64 Received;
    qint64 Total;
    const char* State_; // StateRemark
    const char* Shown;  // RowRemark
};
void PrintTo(const TRemarkCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class RowRemarkTest : public ::testing::TestWithParam<TRemarkCase> {};

TEST_P(RowRemarkTest, TheStateAndHowFarTheTransferHasCome) {
    const TRemarkCase& c = GetParam();
    TRunRow row;
    row.State = c.State;
    row.Existing = c.Existing;
    row.Reason = QString::fromUtf8(c.Reason);
    row.Received = c.Received;
    row.Total = c.Total;
    EXPECT_EQ(StateRemark(row), QString::fromUtf8(c.State_));
    EXPECT_EQ(RowRemark(row), QString::fromUtf8(c.Shown));
}

using S = TSongState;
INSTANTIATE_TEST_SUITE_P(
    States, RowRemarkTest,
    ::testing::Values(
        TRemarkCase{"Listed", S::Waiting, false, "", -1, -1, "等待下载", "等待下载"},
        TRemarkCase{"RunningNotReadYet", S::Running, false, "", -1, -1, "下载中", "下载中"},
        TRemarkCase{"RunningWithLength", S::Running, false, "", 420, 1000, "下载中", "下载中 42%"},
        TRemarkCase{"RunningNothingYet", S::Running, false, "", 0, 1000, "下载中", "下载中 0%"},
        TRemarkCase{"RunningLengthUnknownKb", S::Running, false, "", 512 * 1024, -1, "下载中", "下载中 512 KB"},
        TRemarkCase{"RunningLengthUnknownMb", S::Running, false, "", 3 * 1024 * 1024 + 300 * 1024, -1, "下载中",
                    "下载中 3.3 MB"},
        TRemarkCase{"Saved", S::Saved, false, "", -1, -1, "下载完成", "下载完成"},
        TRemarkCase{"SavedBefore", S::Saved, true, "", -1, -1, "已存在", "已存在"},
        TRemarkCase{"RetryWaiting", S::RetryWaiting, false, "服务器错误", -1, -1, "下载失败,稍后重试", "下载失败,稍后重试"},
        TRemarkCase{"Failed", S::Failed, false, "付费歌曲", -1, -1, "下载失败：付费歌曲", "下载失败：付费歌曲"}));

TSongRecord Record(const std::string& AHash) {
    TSongRecord rec;
    rec.Hash = QString::fromStdString(AHash);
    rec.SongName = QStringLiteral("歌 ") + rec.Hash;
    rec.Singer = QStringLiteral("歌手") + rec.Hash;
    rec.DurationMs = 200000;
    rec.Duration = DurationText(rec.DurationMs);
    return rec;
}

class RunPresenterTest : public TAppTest {
protected:
    RunPresenterTest() {
        FGroup.SetMaxWorkers(KSongsAtOnce);
        FChoices.SaveDir = FDir.path();
        FChoices.WriteTags = false;
    }
    ~RunPresenterTest() override {
        FPresenter.CloseRuns();
        FPresenter.DropRuns();
    }
    TRunOptions Options() const { return RunOptionsOf(FChoices, {}, FService, QString()); }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
    // Made before the presenter: its runs end before the group and the folder go.
    QTemporaryDir FDir;
    TQJobGroup FGroup{false};
    TRunChoices FChoices;
    // Stands in for the window's hand-over: queued to the UI thread.
    TRunPresenter FPresenter{[this](std::function<void(TRunPresenter&)> AWork) {
        QMetaObject::invokeMethod(
            &FPresenter, [this, work = std::move(AWork)] { work(FPresenter); }, Qt::QueuedConnection);
    }};
};

// No widget anywhere: the rows' states come from the run alone, a song listed
// twice is downloaded once and both its rows take its outcome, and the failed
// rows are those whose song failed for good.
TEST_F(RunPresenterTest, OutcomesReachTheRowsOfTheirSongsFromTheRunAlone) {
    FSongs.SetAudio("B", TFakeSongs::TAudio::Status404);
    ASSERT_TRUE(FDir.isValid());
    TRunPresenter& presenter = FPresenter;
    QList<int> changed;
    QStringList messages;
    int ends = 0;
    bool endedCurrent = false;
    QObject::connect(&presenter, &TRunPresenter::RowStateChanged, [&](int ARow) { changed.append(ARow); });
    QObject::connect(&presenter, &TRunPresenter::RunMessage, [&](const QString& AMsg) { messages.append(AMsg); });
    QObject::connect(&presenter, &TRunPresenter::RunEnded, [&](const TRunSummary& ASummary, bool ACurrent) {
        ++ends;
        endedCurrent = ACurrent;
        EXPECT_EQ(ASummary.Saved, 2);
        EXPECT_EQ(ASummary.Failed, 1);
    });

    const std::shared_ptr<TCancelToken> stop = presenter.NewList();
    presenter.AppendRows({Record("A"), Record("B")});
    presenter.AppendRows({Record("C"), Record("A")});
    ASSERT_EQ(presenter.RowCount(), 4);
    EXPECT_EQ(presenter.RowsOf(QStringLiteral("A")), (QList<int>{0, 3}));
    EXPECT_EQ(presenter.Row(2).Song.SongName, QStringLiteral("歌 C"));
    EXPECT_FALSE(presenter.QueueInCurrentRun({0, 1, 2, 3}, false));

    presenter.StartRun({0, 1, 2, 3}, false, Options(), false, FGroup);
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
    EXPECT_TRUE(endedCurrent);
    EXPECT_FALSE(presenter.AnyRunGoing());

    EXPECT_EQ(presenter.Row(0).State, TSongState::Saved);
    EXPECT_EQ(presenter.Row(3).State, TSongState::Saved);
    EXPECT_EQ(presenter.Row(2).State, TSongState::Saved);
    EXPECT_EQ(presenter.Row(1).State, TSongState::Failed);
    EXPECT_FALSE(presenter.Row(1).Reason.isEmpty());
    EXPECT_EQ(presenter.FailedRows(), QList<int>{1});
    EXPECT_TRUE(changed.contains(3)) << "the second row of A is told as well";
    EXPECT_EQ(FSongs.AudioRequests("A"), 1);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("歌 B"))) << messages.join('\n').toStdString();

    // A new list: the rows go and the old list's fetch is told to stop.
    int cleared = 0;
    QObject::connect(&presenter, &TRunPresenter::RowsCleared, [&] { ++cleared; });
    presenter.NewList();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(presenter.RowCount(), 0);
    EXPECT_TRUE(presenter.FailedRows().isEmpty());
    EXPECT_TRUE(stop->Cancelled());
}

// The run's readings tell a running row only when what it shows moves: a
// song whose audio answer has not come tells nothing however often the
// window reads (no repaint, no event for a screen reader); the song's end
// still reaches its row.
TEST_F(RunPresenterTest, AReadingThatChangesNothingTheRowShowsIsNotTold) {
    ASSERT_TRUE(FDir.isValid());
    FSongs.HoldAudio(true);
    int told = 0, ends = 0;
    QObject::connect(&FPresenter, &TRunPresenter::RowProgressChanged, [&](int ARow) {
        EXPECT_EQ(ARow, 0);
        ++told;
    });
    QObject::connect(&FPresenter, &TRunPresenter::RunEnded, [&] { ++ends; });
    FPresenter.NewList();
    FPresenter.AppendRows({Record("A")});
    FPresenter.StartRun({0}, false, Options(), false, FGroup);
    // The audio request waits at the service.
    ASSERT_TRUE(WaitFor([&] { return FSongs.AudioRequests("A") == 1 && FPresenter.Row(0).State == TSongState::Running; }));
    FPresenter.ReadProgress();
    const int first = told;
    EXPECT_LE(first, 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(FPresenter.ReadProgress().Running.size(), 1);
    EXPECT_EQ(told, first) << "readings with nothing new were told";

    FSongs.HoldAudio(false);
    FSongs.AudioGate().Open();
    ASSERT_TRUE(WaitFor([&] {
        FPresenter.ReadProgress();
        return ends == 1;
    }));
    EXPECT_EQ(FPresenter.Row(0).State, TSongState::Saved);
    EXPECT_EQ(StateRemark(FPresenter.Row(0)), QStringLiteral("下载完成"));
}

} // namespace
