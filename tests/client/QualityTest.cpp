// Higher qualities against the fake service: a song asked at 高品 or 无损 with
// its record's 320hash or sqhash through the same sources, and each way it
// steps down one quality (a paid song, a refusal, no hash, a preview clip).
#include "client/FileNames.h"
#include "client/Quality.h"
#include "client/SongDownload.h"
#include "client/SongTags.h"
#include "client/uClient.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The three hashes differ only at their end, and the fake service picks audio and answer by hash,
// so the hash of a request tells which quality was asked for.
const std::string Standard = "0123456789ABCDEF0123456789ABCDE0";
const std::string High = "0123456789ABCDEF0123456789ABCDE3";
const std::string Lossless = "0123456789ABCDEF0123456789ABCDEF";

// Both the shown name and the word must read back to the same quality, the word in any case: it is
// turned to upper case here although QualityWord gives lower case.
TEST(Quality, NamesWordsAndNotes) {
    for (const TQuality q : {TQuality::Standard, TQuality::High, TQuality::Lossless}) {
        EXPECT_EQ(QualityOf(QualityName(q)), q);
        EXPECT_EQ(QualityOf(QualityWord(q).toUpper()), q);
    }
    EXPECT_EQ(QualityName(TQuality::High), QStringLiteral("高品"));
    EXPECT_EQ(QualityWord(TQuality::Lossless), QStringLiteral("lossless"));
    // A file extension is not a quality word; unknown text gives no value and not some default
    // quality.
    EXPECT_EQ(QualityOf(QStringLiteral("flac")), std::nullopt);
    EXPECT_EQ(QualityNote(TQuality::High, TQuality::Standard), QStringLiteral("高品不可用，已保存标准音质"));
    EXPECT_EQ(QualityNote(TQuality::Lossless, TQuality::High), QStringLiteral("无损不可用，已保存高品音质"));
    // No note where the song was saved as asked, so an empty note means no step down.
    EXPECT_EQ(QualityNote(TQuality::Lossless, TQuality::Lossless), QString());
}

// One temporary folder, fake service and refusal count serve all cases of a test, so a loop over
// cases has to clear what the case before left.
class QualityTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test saves into an invalid
    // folder.
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        // About 200 s of MP3 for either MP3 quality, 5 s of FLAC.
        Songs.SetAudioBytes(Standard, TFakeSongs::SilenceMp3(40));
        Songs.SetAudioBytes(High, TFakeSongs::SilenceMp3(40));
        // Its 5 s matter: with a listed length of 200000 ms the same file is taken for a preview,
        // with 0 it is saved as it is.
        Songs.SetAudioBytes(Lossless, TFakeSongs::DataFile("silence.flac"));
    }

    // The task carries a hash for every quality; a case that wants one missing clears it
    // afterwards.
    TSongTask Task(TQuality AQuality) {
        TSongTask task;
        task.Index = 1;
        task.SongName = QStringLiteral("晴天");
        task.Hash = QString::fromStdString(Standard);
        task.HighHash = QString::fromStdString(High);
        task.LosslessHash = QString::fromStdString(Lossless);
        task.Quality = AQuality;
        // Always .mp3, even where lossless is asked: the download itself has to change the ending
        // to .flac when FLAC is what it saves.
        task.FileName = QStringLiteral("晴天.mp3");
        task.SaveDir = Temp.path();
        // Holds a pointer to the fixture, so the task must not outlive the test.
        task.OnRefused = [this](const QString&, int) { ++Refusals; };
        return task;
    }

    // A fresh client for each download, so that nothing one client remembers reaches the next
    // case.
    TSongOutcome Download(const TSongTask& ATask) {
        TClient client;
        client.Service = FakeServiceConfig(Svc.BaseUrl());
        return DownloadSongWith(client, ATask);
    }

    // Hidden files are listed too, so a leftover part file with a dotted name would show up in the
    // comparison.
    QStringList SavedFiles() const {
        return QDir(Temp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Declared before Songs, which is built on it and so must also be destroyed first.
    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    int Refusals = 0;
};

TEST_F(QualityTest, AHigherQualityIsAskedWithItsHashAndStepsDownWhereRefused) {
    using TData = TFakeSongs::TData;
    const struct {
        const char* Name;
        TQuality Asked;
        std::optional<TData> LosslessAnswer, HighAnswer; // none: the record has no such hash
        int ListedMs;
        TQuality Saved;
        QString File;
        // Repeats count: high without an address is asked five times before standard is asked
        // once, while a paid or refused quality is asked only once.
        std::vector<std::string> Asks; // the hashes asked for, in order
    } cases[] = {
        {"lossless as asked", TQuality::Lossless, TData::PlayUrl, TData::PlayUrl, 0, TQuality::Lossless,
         QStringLiteral("晴天.flac"), {Lossless}},
        {"high as asked", TQuality::High, TData::PlayUrl, TData::PlayUrl, 0, TQuality::High, QStringLiteral("晴天.mp3"),
         {High}},
        {"standard asks the record's hash", TQuality::Standard, TData::PlayUrl, TData::PlayUrl, 0,
         TQuality::Standard, QStringLiteral("晴天.mp3"), {Standard}},
        {"lossless to be paid for", TQuality::Lossless, TData::Paid, TData::PlayUrl, 0, TQuality::High,
         QStringLiteral("晴天.mp3"), {Lossless, High}},
        {"lossless refused with a code", TQuality::Lossless, TData::Refused30020, TData::PlayUrl, 0, TQuality::High,
         QStringLiteral("晴天.mp3"), {Lossless, High}},
        {"lossless a preview by the answer", TQuality::Lossless, TData::Preview, TData::PlayUrl, 0, TQuality::High,
         QStringLiteral("晴天.mp3"), {Lossless, High}},
        {"lossless a preview by its STREAMINFO", TQuality::Lossless, TData::PlayUrl, TData::PlayUrl, 200000,
         TQuality::High, QStringLiteral("晴天.mp3"), {Lossless, High}},
        {"no lossless hash", TQuality::Lossless, std::nullopt, TData::PlayUrl, 0, TQuality::High,
         QStringLiteral("晴天.mp3"), {High}},
        {"neither higher one", TQuality::Lossless, TData::Paid, TData::Refused20010, 0, TQuality::Standard,
         QStringLiteral("晴天.mp3"), {Lossless, High, Standard}},
        {"no high hash", TQuality::High, TData::PlayUrl, std::nullopt, 0, TQuality::Standard,
         QStringLiteral("晴天.mp3"), {Standard}},
        // No address for the quality, from either source: the song may
        // still be had lower.
        {"lossless with an empty address", TQuality::Lossless, TData::EmptyUrl, TData::PlayUrl, 0, TQuality::High,
         QStringLiteral("晴天.mp3"), {Lossless, High}},
        {"high without an address", TQuality::High, TData::PlayUrl, TData::NoUrl, 0, TQuality::Standard,
         QStringLiteral("晴天.mp3"), {High, High, High, High, High, Standard}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this, the file of the case before would still be there and the check for exactly
        // one saved file would fail.
        for (const QString& name : SavedFiles())
            QFile::remove(QDir(Temp.path()).filePath(name));
        Svc.ClearRequests();
        Refusals = 0;
        // A quality without a hash still gets a playable answer from the service, so only the
        // missing hash can be the reason for stepping down.
        Songs.SetData(Lossless, c.LosslessAnswer.value_or(TData::PlayUrl));
        Songs.SetData(High, c.HighAnswer.value_or(TData::PlayUrl));
        TSongTask task = Task(c.Asked);
        task.ListedMs = c.ListedMs;
        // No wait between repeated asks, which keeps the case with five of them fast.
        task.SongDataPause = std::chrono::milliseconds(0);
        if (!c.LosslessAnswer)
            task.LosslessHash.clear();
        if (!c.HighAnswer)
            task.HighHash.clear();

        // One call covers the whole way down; the checks below read its end from the outcome, the
        // folder and the recorded requests.
        const TSongOutcome outcome = Download(task);

        // Stepping down still ends as saved. A failure here leaves the test, so later cases do not
        // run.
        ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        // The remark stays; what was saved is said beside it.
        EXPECT_EQ(outcome.Reason, QStringLiteral("下载完成"));
        EXPECT_EQ(outcome.Quality, c.Saved);
        EXPECT_EQ(outcome.QualityNote, QualityNote(c.Asked, c.Saved));
        EXPECT_EQ(outcome.FileName, c.File);
        // Exactly one file: a lossless try given up on, even one whose audio had come, must leave
        // nothing behind.
        EXPECT_EQ(SavedFiles(), QStringList{c.File});
        // The file is the song's whatever hash asked for it.
        EXPECT_EQ(SavedSongHash(QDir(Temp.path()).filePath(c.File)), QString::fromStdString(Standard));
        // Gathered in the order received, so both the order of the steps and the number of asks
        // are checked.
        std::vector<std::string> asks;
        for (const TRecordedRequest& r : Svc.RequestsTo("/yy/index.php"))
            asks.push_back(r.Params.find("hash")->second);
        EXPECT_EQ(asks, c.Asks);
        // A refusal of a higher quality is not the source's: the run keeps
        // asking it.
        EXPECT_EQ(Refusals, 0);
    }
}

} // namespace
