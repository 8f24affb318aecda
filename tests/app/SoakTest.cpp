// A 200-song run of the real window in which one song in five is refused for
// good, one in ten is refused once and one in twenty loses its first transfer
// mid-body: one "开始下载" runs to its end with no help, every song saved whole
// or failed with its reason, nothing else in the save folder.
// bench/soak runs the same with 2 000 songs and reports memory.
#include "tests/app/AppFixture.h"
#include "tests/app/SoakRun.h"

#include "client/uClient.h"

#include <QGroupBox>
#include <QRegularExpression>

#include <map>

namespace {

class SoakTest : public TAppTest {
protected:
    // How many outcomes the run logged for each song name.
    std::map<QString, int> LoggedOutcomes() const {
        static const QRegularExpression form(QStringLiteral("\\[ERROR\\]:下载结果「(.+)」第 \\d+ 次："));
        std::map<QString, int> out;
        for (const QString& line : LogLines()) {
            const QRegularExpressionMatch m = form.match(line);
            if (m.hasMatch())
                ++out[m.captured(1)];
        }
        return out;
    }

    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
};

TEST_F(SoakTest, TwoHundredSongsRunToTheirEndInOneRunDespiteRefusedAndCutTransfers) {
    TSoakOptions opt;
    opt.Songs = 200;
    const auto songs = SoakServeRoutes(FSvc, opt);
    Open();
    TSoakDriver driver(*FForm, opt);
    const TSoakResult result = driver.Run(FSvc.Url(QStringLiteral("/soak/page")));
    ASSERT_TRUE(result.Listed);
    ASSERT_TRUE(result.Ended);
    EXPECT_EQ(result.RunEnds, 1);
    EXPECT_EQ(SoakFailedSongs(opt), 40);
    EXPECT_EQ(result.EndLine, QStringLiteral("下载结束：成功 160 首，失败 40 首"));
    EXPECT_EQ(result.Saved, 160);
    EXPECT_EQ(result.Failed, 40);
    const QStringList problems = driver.EndStateProblems();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    // Each song was downloaded once, or twice after a passing failure; a
    // refused one was not tried again. Every download's outcome was logged.
    const std::map<QString, int> logged = LoggedOutcomes();
    int downloads = 0;
    for (int i = 0; i < opt.Songs; ++i) {
        SCOPED_TRACE(i);
        const std::string hash = SoakSongHash(i);
        const int expected = SoakDownloads(opt, i);
        downloads += expected;
        EXPECT_EQ(songs->DataRequests(hash), expected);
        EXPECT_EQ(songs->AudioRequests(hash), expected);
        const auto it = logged.find(QString::fromStdString(SoakSongName(i)));
        EXPECT_EQ(it == logged.end() ? 0 : it->second, expected);
    }
    EXPECT_EQ(downloads, 200 + 20 + 10);
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(FForm->配置->isEnabled());
}

} // namespace
