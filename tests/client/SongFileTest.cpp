// The song's temporary file of our own: its name, which no song's file name
// can be, and the removal of those that are left, never of one still held.
#include "client/DownloadRun.h"
#include "client/FileNames.h"
#include "client/SongDownload.h"
#include "client/SongFile.h"
#include "client/uClient.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/RunEnd.h"
#include "tests/support/RunSongs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList Entries(const QString& ADir) {
    return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void Touch(const QString& APath, const QByteArray& ABytes = "x") {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << APath.toStdString();
    f.write(ABytes);
}

TEST(SongFileTest, APartFilesNameIsKnownByItsFormAndNoSongsNameHasIt) {
    const struct {
        QString Hash;
        int Alternative;
        QString Name;
    } cases[] = {
        {QStringLiteral("0123456789ABCDEF0123456789abcdef"), 0, QStringLiteral(".tivrel-0123456789abcdef0123456789abcdef.part")},
        {QStringLiteral("ABC"), 2, QStringLiteral(".tivrel-abc-2.part")},
        // A hash that is no plain word is never part of a path.
        {QStringLiteral("../x"), 0, QStringLiteral(".tivrel-") +
                                         QString::fromLatin1(QCryptographicHash::hash("../x", QCryptographicHash::Md5).toHex()) +
                                         QStringLiteral(".part")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hash.toStdString());
        EXPECT_EQ(PartFileName(c.Hash, c.Alternative), c.Name);
        EXPECT_TRUE(IsPartFileName(c.Name));
    }
    for (const QString& other : {QStringLiteral("song.mp3"), QStringLiteral(".tivrel-.part"),
                                 QStringLiteral("tivrel-abc.part"), QStringLiteral(".tivrel-abc.part.mp3")})
        EXPECT_FALSE(IsPartFileName(other)) << other.toStdString();
    // A song named like a part file is saved under a name of its own.
    const QString named = TFileNameBook().NameOf({QStringLiteral(".tivrel-abc.part"), QString(), QStringLiteral("abc")});
    EXPECT_EQ(named, QStringLiteral("tivrel-abc.part.mp3"));
    EXPECT_FALSE(IsPartFileName(named));
}

TEST(SongFileTest, LeftPartsAreRemovedAndOneStillHeldStays) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir dir(temp.path());
    Touch(dir.filePath(PartFileName(QStringLiteral("aaa"))));
    Touch(dir.filePath(PartFileName(QStringLiteral("bbb"), 1)));
    Touch(dir.filePath(QStringLiteral("歌.mp3")));
    Touch(dir.filePath(QStringLiteral(".hidden")));
    TSongFile held;
    ASSERT_TRUE(held.OpenPart(dir.filePath(PartFileName(QStringLiteral("ccc"))), false));
    ASSERT_EQ(held.write("partial"), 7);

    EXPECT_EQ(RemoveLeftParts(temp.path()), 2);

    EXPECT_EQ(Entries(temp.path()),
              (QStringList{QStringLiteral(".hidden"), PartFileName(QStringLiteral("ccc")), QStringLiteral("歌.mp3")}));
    // The one held is whole, and a second holder takes another name.
    TSongFile second;
    EXPECT_FALSE(second.OpenPart(dir.filePath(PartFileName(QStringLiteral("ccc"))), true));
    EXPECT_TRUE(HeldByAnother(second.SystemError()));
    held.Discard();
    EXPECT_EQ(Entries(temp.path()), (QStringList{QStringLiteral(".hidden"), QStringLiteral("歌.mp3")}));
}

TEST(SongFileTest, ARunRemovesThePartsAKilledProgramLeft) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString hash = QStringLiteral("00000000000000000000000000000001");
    Touch(QDir(temp.path()).filePath(PartFileName(hash)), "half a song");
    Touch(QDir(temp.path()).filePath(PartFileName(QStringLiteral("feed"))), "another");
    const TRunOptions options = UntaggedRunOptions(svc, temp.path());
    TRunEnd end;
    TQJobGroup group;
    {
        TDownloadRun run({{QStringLiteral("歌"), QStringLiteral("歌手"), hash, 200000}}, options, group, end.Events());
        ASSERT_TRUE(run.Add({0}));
        ASSERT_TRUE(end.Wait());
    }
    group.Cancel(true);
    EXPECT_EQ(end.Summary().Saved, 1);
    EXPECT_EQ(Entries(temp.path()), QStringList{QStringLiteral("歌.mp3")});
    QFile saved(QDir(temp.path()).filePath(QStringLiteral("歌.mp3")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), songs.SongBytes(hash.toStdString()));
}

// A transfer cut halfway is resumed by the song's next try: it asks for the
// rest (Range, If-Range on the first answer's ETag) and appends a 206 that
// continues it; a server that sends whole files only, or a file that changed
// since (another ETag), makes it start over. The saved file is the whole song
// in every case, and no part file is left.
TEST(SongFileTest, ACutTransferIsResumedOrStartedOver) {
    const struct {
        const char* Name;
        bool Ranges;
        bool Changed; // the song's file changes between the tries
        std::vector<std::string> Asked; // the Range header of each audio request ("<n>": from the cut)
    } cases[] = {
        {"ranges honoured", true, false, {"", "<n>"}},
        {"whole files only", false, false, {"", "<n>", ""}},
        {"the file changed", true, true, {"", "<n>", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeService svc;
        TFakeSongs songs(svc);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const std::string hash = "0123456789abcdef0123456789abcdef";
        songs.HonourRanges(c.Ranges);
        songs.SetAudio(hash, TFakeSongs::TAudio::Cut, 1);
        const std::string first = songs.SongBytes(hash);
        TClient client;
        client.Service = FakeServiceConfig(svc.BaseUrl());
        TSongTask task;
        task.SongName = QStringLiteral("歌");
        task.Hash = QString::fromStdString(hash);
        task.FileName = QStringLiteral("歌.mp3");
        task.SaveDir = temp.path();
        task.WriteTags = false; // the file is the answer's bytes
        task.Part = std::make_shared<TPartNote>();

        const TSongOutcome cut = DownloadSongWith(client, task);

        EXPECT_EQ(cut.End, TSongEnd::Network) << cut.Reason.toStdString();
        ASSERT_TRUE(task.Part->Holds());
        EXPECT_EQ(task.Part->Total, qint64(first.size()));
        EXPECT_EQ(task.Part->IfRange, QStringLiteral("\"%1-0\"").arg(QString::fromStdString(hash)));
        EXPECT_EQ(Entries(temp.path()), QStringList{PartFileName(task.Hash)});
        const qint64 have = QFileInfo(task.Part->Path).size();
        EXPECT_EQ(have, qint64(first.size() / 2));
        if (c.Changed)
            songs.SetAudioBytes(hash, TFakeSongs::SilenceMp3(3));

        const TSongOutcome saved = DownloadSongWith(client, task);

        EXPECT_EQ(saved.End, TSongEnd::Saved) << saved.Reason.toStdString();
        EXPECT_FALSE(task.Part->Holds());
        EXPECT_EQ(Entries(temp.path()), QStringList{QStringLiteral("歌.mp3")});
        QFile file(QDir(temp.path()).filePath(QStringLiteral("歌.mp3")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().toStdString() == songs.SongBytes(hash));
        std::vector<std::string> asked;
        for (const std::string& a : c.Asked)
            asked.push_back(a == "<n>" ? "bytes=" + std::to_string(have) + "-" : a);
        EXPECT_EQ(songs.RangesAsked(hash), asked);
    }
}

// In a run, the song's retry after a cut asks for the rest: each song's
// second audio request starts where its first broke off, and the run ends
// with every song whole and no part file left.
TEST(SongFileTest, ARunsRetryResumesTheCutTransfer) {
    TFakeService svc;
    TFakeSongs songs(svc);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QList<TRunSong> list = RunSongs(3);
    for (const TRunSong& song : list)
        songs.SetAudio(song.Hash.toStdString(), TFakeSongs::TAudio::Cut, 1);
    const TRunOptions options = UntaggedRunOptions(svc, temp.path());
    TRunEnd end;
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, end.Events());
        ASSERT_TRUE(run.Add({0, 1, 2}));
        ASSERT_TRUE(end.Wait());
    }
    group.Cancel(true);
    EXPECT_EQ(end.Summary().Saved, 3);
    EXPECT_EQ(Entries(temp.path()), (QStringList{QStringLiteral("歌0.mp3"), QStringLiteral("歌1.mp3"), QStringLiteral("歌2.mp3")}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string hash = list[i].Hash.toStdString();
        const std::string bytes = songs.SongBytes(hash);
        EXPECT_EQ(songs.RangesAsked(hash),
                  (std::vector<std::string>{"", "bytes=" + std::to_string(bytes.size() / 2) + "-"}));
        QFile file(QDir(temp.path()).filePath(list[i].SongName + QStringLiteral(".mp3")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().toStdString() == bytes);
    }
}

} // namespace
