// The song's temporary file of our own: its name, which no song's file name
// can be, and the removal of those that are left, never of one still held.
#include "client/DownloadRun.h"
#include "client/FileNames.h"
#include "client/SongFile.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/RunEnd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
    TRunOptions options;
    options.SaveDir = temp.path();
    options.Service = FakeServiceConfig(svc.BaseUrl());
    options.WriteTags = false;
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

} // namespace
