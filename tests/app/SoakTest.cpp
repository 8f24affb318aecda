// A 200-song run of the real window in which one song in five fails its first
// audio try and one in twenty loses its first transfer mid-body: every song
// still ends 下载完成, whole, with nothing partial left in the save folder.
// bench/soak runs the same with 2 000 songs and reports memory.
#include "tests/app/AppFixture.h"
#include "tests/app/SoakRun.h"

#include "client/uClient.h"

#include <QGroupBox>

#include <algorithm>

namespace {

class SoakTest : public TAppTest {
protected:
    // Messages of the log that are no client message: errors that ended a job.
    int EscapedErrors() const {
        static const QStringList known = {QStringLiteral("下载完成----"), QStringLiteral("下载失败----"),
                                          QStringLiteral("全部下载完成"), QStringLiteral("总计曲目：")};
        int n = 0;
        for (const QString& line : LogLines()) {
            const qsizetype at = line.indexOf(QStringLiteral("[ERROR]:"));
            if (at < 0)
                continue;
            const QString msg = line.mid(at + 8);
            n +=
                std::none_of(known.begin(), known.end(), [&](const QString& k) { return msg.startsWith(k); });
        }
        return n;
    }
    int LoggedStarting(const QString& APrefix) const {
        int n = 0;
        for (const QString& line : LogLines())
            n += line.contains(QStringLiteral("[ERROR]:") + APrefix);
        return n;
    }

    TFakeService FSvc;
    TClientSettingsScope FClientSettings{FSvc.BaseUrl()};
};

TEST_F(SoakTest, TwoHundredSongsEndDownloadedDespiteFailedAndCutTransfers) {
    TSoakOptions opt;
    opt.Songs = 200;
    auto counts = SoakServeRoutes(FSvc, opt);
    Open();
    TSoakDriver driver(*FForm, opt);
    const TSoakResult result = driver.Run(FSvc.Url(QStringLiteral("/soak/page")));
    ASSERT_TRUE(result.Listed);
    ASSERT_TRUE(result.Ended);
    // The 404s are queued again by the window within the first run; the cut
    // transfers end their jobs and need the second round.
    QList<int> cut;
    for (int i = 0; i < opt.Songs; ++i)
        if (SoakDropsFirst(opt, i))
            cut << i;
    EXPECT_EQ(result.LeftAfterFirstRun, cut);
    EXPECT_EQ(result.Rounds, 2);
    EXPECT_EQ(result.Completed, opt.Songs);
    const QStringList problems = driver.EndStateProblems();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    {
        std::lock_guard<std::mutex> lock(counts->Lock);
        EXPECT_EQ(counts->Answers404, 40);
        EXPECT_EQ(counts->Dropped, 10);
        ASSERT_EQ(int(counts->AudioTries.size()), opt.Songs);
        for (const auto& [song, tries] : counts->AudioTries) {
            SCOPED_TRACE(song);
            EXPECT_EQ(tries, SoakFailsFirst(opt, song) || SoakDropsFirst(opt, song) ? 2 : 1);
        }
    }
    // Each failure reached the log once: the 404s as progress messages, the
    // cut transfers as the errors that ended their jobs.
    EXPECT_EQ(LoggedStarting(QStringLiteral("下载失败----")), 40);
    EXPECT_EQ(LoggedStarting(QStringLiteral("下载完成----")), opt.Songs);
    EXPECT_EQ(EscapedErrors(), 10);
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(FForm->配置->isEnabled());
}

} // namespace
