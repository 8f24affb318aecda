// The log file writer: location, encoding, line formats, rotation into gzip
// files, the fallback names of a second running copy, and failures.
#include "platform/Exceptions.h"
#include "tests/platform/LogTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

namespace {

// A date line of the log: "[yyyy-mm-dd]".
const QRegularExpression KDateLine(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d\\]$"));

// Fixed clock reading 2024-03-05 06:07:08.009. As the time part of a rotated file's name it reads
// 20240305060708009, the digits spelled out in the expected names below.
const QDateTime KFixedTime(QDate(2024, 3, 5), QTime(6, 7, 8, 9));

// The log is one object for the whole process, so each test gives it a folder of its own through
// FExe, posts, and then reads the files back. Post alone does not promise that an entry is on
// disk: a test calls Flush or Shutdown before it reads the file, and Shutdown where the log must
// also finish compressing or be installed again.
class LogTest : public ::testing::Test {
protected:
    // Sorted by name so that a test can compare the whole folder with one list. The dot sorts
    // before the underscore, so tivrel.log comes ahead of every tivrel_ file, and a name ending in
    // 009.log.gz ahead of 009_1.log.gz.
    QStringList LogFiles() const {
        return QDir(FExe.LogsDir()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString Tid() { return QString::number(OsThreadId()); }
    // Stops the log's clock at ATime: every reading gives the same value until another clock is
    // set. Passing an empty function to SetClockForTests brings the real clock back.
    static void UseClock(const QDateTime& ATime) {
        TQLog::Instance().SetClockForTests([ATime] { return ATime; });
    }
    // Holds an exclusive advisory lock on APath through a descriptor of its
    // own, as another running copy of the program would.
    int Hold(const QString& APath) {
        // Tests call this before the log is installed, when the folder may not exist yet, and
        // O_CREAT makes only the file.
        QDir().mkpath(QFileInfo(APath).absolutePath());
        // flock ties the lock to this open file description, so the log's own open of the same
        // path conflicts with it even inside one process. Without O_TRUNC, content that is already
        // there stays.
        const int fd = ::open(QFile::encodeName(APath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        // LOCK_NB turns a lock that is already taken into a test failure instead of a hang.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // The descriptor has to stay open, as closing it gives up the lock.
        FHeld.push_back(fd);
        return fd;
    }
    // Closing the descriptors releases the locks. It runs before the members are destroyed, so no
    // lock is left when FExe goes.
    void TearDown() override {
        for (int fd : FHeld)
            ::close(fd);
    }

    TTempExeDir FExe;
    // Descriptors still open, each with its lock. A test that closes them itself must also clear
    // the list, or TearDown would close the same numbers again, which may by then belong to other
    // files.
    std::vector<int> FHeld;
};

TEST_F(LogTest, FirstInstallCreatesTheFolderAndAFileHoldingOnlyTheMark) {
    // Without this check the test could pass on a folder that was there before the log was
    // installed.
    ASSERT_FALSE(QFileInfo::exists(FExe.LogsDir()));
    TTempExeDir::Install();
    EXPECT_EQ(TQLog::Instance().CurrentFileName(), FExe.PlainLog());
    EXPECT_EQ(LogFiles(), QStringList{QStringLiteral("tivrel.log")});
    // FF FE is the byte order mark of little-endian UTF-16. The file holds it before any entry is
    // posted, and no date line yet.
    EXPECT_EQ(ReadBytes(FExe.PlainLog()), QByteArray("\xFF\xFE", 2));
}

TEST_F(LogTest, LinesCarryDateTimeThreadLevelAndText) {
    TTempExeDir::Install();
    // Two milliseconds before midnight; the next clock is three milliseconds later, on the
    // following day. The two entries posted at this time share one date line.
    UseClock(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 998)));
    TQLog::Instance().Post(llError, QStringLiteral("总计曲目：3 首"));
    TQLog::Instance().Post(llWarning, QStringLiteral("b"));
    // No Flush stands between the posts and this change, so an entry has to keep the time at which
    // it was posted, not the time at which it reaches the file.
    UseClock(QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0, 1)));
    TQLog::Instance().Post(llError, QStringLiteral("下载完成----2"));
    TQLog::Instance().SetClockForTests({});
    TQLog::Instance().Post(llError, QStringLiteral("now"));
    TQLog::Instance().Flush();

    const QStringList lines = LogLines(DecodeLog(ReadBytes(FExe.PlainLog())));
    // Three date lines and four entries: two on the 5th, one on the 6th and one under the real
    // clock. It is an ASSERT because the indexes below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("[2024-03-05]"));
    EXPECT_EQ(lines[1],
              QStringLiteral("[23:59:59.998][") + Tid() + QStringLiteral("][ERROR]:总计曲目：3 首"));
    EXPECT_EQ(lines[2], QStringLiteral("[23:59:59.998][") + Tid() + QStringLiteral("][WARNING]:b"));
    EXPECT_EQ(lines[3], QStringLiteral("[2024-03-06]"));
    EXPECT_EQ(lines[4], QStringLiteral("[00:00:00.001][") + Tid() + QStringLiteral("][ERROR]:下载完成----2"));
    // With the real clock: a new date line, then the entry.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d\\]$")).match(lines[5]).hasMatch());
    const QRegularExpression entry(
        QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[(\\d+)\\]\\[ERROR\\]:now$"));
    // The real time cannot be predicted, so only its form is checked, while the thread id is
    // captured and compared exactly.
    const QRegularExpressionMatch m = entry.match(lines[6]);
    ASSERT_TRUE(m.hasMatch()) << lines[6].toStdString();
    EXPECT_EQ(m.captured(1), Tid());
}

TEST_F(LogTest, EntriesFromManyThreadsAreAllWrittenInPostingOrder) {
    TTempExeDir::Install();
    constexpr int KThreads = 8, KEach = 400;
    // Sized before the threads start, so each one writes only its own element and needs no lock.
    // The values are read after the joins.
    std::vector<qint64> tids(KThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < KThreads; ++t)
        threads.emplace_back([t, &tids] {
            tids[t] = OsThreadId();
            // 8 threads with 400 entries each make 3200 entries of roughly 80 bytes, about 250 KB.
            // That is far below the 2 MiB limit, so everything stays in one file.
            for (int n = 0; n < KEach; ++n)
                TQLog::Instance().Post(llError, QStringLiteral("t%1-%2").arg(t).arg(n));
        });
    for (std::thread& th : threads)
        th.join();
    // Comes after the joins, so that every entry has been posted by the time the log is flushed.
    TQLog::Instance().Flush();

    const QRegularExpression entry(QStringLiteral("^\\[[\\d:.]+\\]\\[(\\d+)\\]\\[ERROR\\]:t(\\d+)-(\\d+)$"));
    // The number expected next from each thread, starting at 0. A lost, doubled or swapped entry
    // breaks that thread's sequence; how the threads interleave is left open.
    std::map<int, int> next;
    int entries = 0;
    for (const QString& line : LogLines(DecodeLog(ReadBytes(FExe.PlainLog())))) {
        if (KDateLine.match(line).hasMatch())
            continue; // date line ("[20:…" may also be a time of day)
        const QRegularExpressionMatch m = entry.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(2).toInt();
        ASSERT_EQ(m.captured(3).toInt(), next[t]) << "out of order for thread " << t;
        // The id in the line must be that of the posting thread, whichever thread writes the file.
        EXPECT_EQ(m.captured(1).toLongLong(), tids[t]);
        ++next[t];
        ++entries;
    }
    // The sequence check cannot notice entries missing at the end of a thread's run; the total
    // can.
    EXPECT_EQ(entries, KThreads * KEach);
}

TEST_F(LogTest, InstallRotatesThePreviousRunsLogIntoGzip) {
    // A file holding more than the mark is kept as a .gz named after the
    // rotation time; one holding only the mark is simply replaced.
    struct TCase {
        // Entries posted by the first run. With 0 its file holds just the mark and no archive is
        // expected; with 2 the file has content and must survive as an archive.
        int Entries;
        QStringList Expected;
    };
    const TCase cases[] = {
        {0, {QStringLiteral("tivrel.log")}},
        {2, {QStringLiteral("tivrel.log"), QStringLiteral("tivrel_20240305060708009.log.gz")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entries);
        // Each case starts without a folder, so an archive from the case before cannot be taken
        // for its own.
        QDir(FExe.LogsDir()).removeRecursively();
        TTempExeDir::Install();
        for (int i = 0; i < c.Entries; ++i)
            TQLog::Instance().Post(llError, QStringLiteral("第一次运行 %1").arg(i));
        // Ends the first run, so that firstRun holds the complete file as the next start will find
        // it.
        TQLog::Instance().Shutdown();
        const QByteArray firstRun = ReadBytes(FExe.PlainLog());

        // Set before the second start, because that start does the rotation and takes the
        // archive's name from the clock.
        UseClock(KFixedTime);
        TTempExeDir::Install();
        TQLog::Instance().SetClockForTests({});
        TQLog::Instance().Shutdown(); // waits for the compression
        EXPECT_EQ(LogFiles(), c.Expected);
        EXPECT_EQ(ReadBytes(FExe.PlainLog()), QByteArray("\xFF\xFE", 2));
        if (c.Expected.size() == 2) {
            // Unpacked, the archive must match the first run's file byte for byte, the mark
            // included.
            EXPECT_EQ(Gunzip(ReadBytes(FExe.LogsDir() + QLatin1Char('/') + c.Expected[1])), firstRun);
        }
    }
}

// Start-up keeps the 20 newest rotated logs: the archives of the log's own
// name and of a second copy's names count together, newest by the time in
// their names; one still waiting for its compression counts but stays; files
// of other names are left alone.
TEST_F(LogTest, StartKeepsTheTwentyNewestRotatedLogs) {
    ASSERT_TRUE(QDir().mkpath(FExe.LogsDir()));
    // Writes a file straight into the log folder. Only the names and the mere presence of content
    // matter, so the archives need not be real gzip data.
    const auto put = [&](const QString& AName, const QByteArray& ABytes) {
        QFile f(FExe.LogsDir() + QLatin1Char('/') + AName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    };
    // Minutes after midnight on 2024-01-01 as a 17-digit time: stamp(23) gives 20240101002300000.
    const auto stamp = [](int AMinute) {
        return QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(60 * AMinute).toString(
            QStringLiteral("yyyyMMddhhmmsszzz"));
    };
    // 24 names and the suffixed one make 25. Two of the 20 places go to the rotated log and the
    // waiting file, so the last 18 of these stay and the first 7, minutes 0 to 6, must go.
    QStringList archives; // oldest first
    // Every third name belongs to a second copy. Sorted as plain text those would all come last
    // and look newest, yet minutes 0, 3 and 6 are among the files that have to go.
    for (int i = 0; i < 24; ++i)
        archives << (i % 3 == 0 ? QStringLiteral("tivrel_4242_1_") : QStringLiteral("tivrel_")) + stamp(i) +
                        QStringLiteral(".log.gz");
    archives << QStringLiteral("tivrel_") + stamp(23) + QStringLiteral("_1.log.gz"); // same millisecond, later
    for (const QString& name : archives)
        put(name, "gz");
    const QString waiting = QStringLiteral("tivrel_") + stamp(24) + QStringLiteral(".log");
    // The first two carry the oldest time, so they would be among the first removed if the log
    // counted them.
    const QStringList others = {QStringLiteral("other_") + stamp(0) + QStringLiteral(".log.gz"),
                                QStringLiteral("tivrel_") + stamp(0) + QStringLiteral(".txt.gz"),
                                QStringLiteral("notes.txt")};
    for (const QString& name : others + QStringList{waiting})
        put(name, "x");
    // The mark and one UTF-16 character, just more than the mark alone, so the start rotates this
    // file instead of replacing it.
    put(QStringLiteral("tivrel.log"), QByteArray("\xFF\xFEx\0", 4)); // the previous run's log

    // Later than every stamp above, which makes the log rotated at this start the newest of all.
    UseClock(KFixedTime);
    TTempExeDir::Install();
    TQLog::Instance().SetClockForTests({});
    TQLog::Instance().Shutdown();

    // Kept: the log just rotated, the one waiting, and the 18 newest archives.
    QStringList expected = QStringList{QStringLiteral("tivrel.log"),
                                       QStringLiteral("tivrel_20240305060708009.log.gz"), waiting}
                           << others << archives.mid(archives.size() - 18);
    // LogFiles returns names in sorted order, so the expected list needs the same order before the
    // comparison.
    expected.sort();
    EXPECT_EQ(LogFiles(), expected);
}

TEST_F(LogTest, AppendModeKeepsThePreviousContent) {
    TTempExeDir::Install();
    TQLog::Instance().Post(llError, QStringLiteral("one"));
    TQLog::Instance().Shutdown();
    // The size is the usual 2 MiB, so only the append mode differs from a normal start, which
    // would have moved the first run's file into an archive.
    TTempExeDir::Install(2097152, lcmAppend);
    TQLog::Instance().Post(llError, QStringLiteral("two"));
    TQLog::Instance().Shutdown();
    EXPECT_EQ(LogFiles(), QStringList{QStringLiteral("tivrel.log")});
    const QStringList lines = LogLines(DecodeLog(ReadBytes(FExe.PlainLog())));
    // A date line and an entry from each run. The second date line appears even when both runs
    // fall on the same day.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(":one")));
    EXPECT_TRUE(KDateLine.match(lines[2]).hasMatch()); // each run's first entry gets a date line
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(":two")));
}

// The command line appends; a file it finds full is still moved aside, with
// the previous content and the new entry in the archive.
TEST_F(LogTest, AppendModeStillRotatesBySize) {
    UseClock(KFixedTime);
    TTempExeDir::Install();
    TQLog::Instance().Post(llError, QStringLiteral("window"));
    TQLog::Instance().Shutdown();
    // Room for less than a date line and an entry (over 100 bytes in UTF-16)
    // on top of what is there, more than enough for them in a new file.
    TTempExeDir::Install(ReadBytes(FExe.PlainLog()).size() + 80, lcmAppend);
    EXPECT_EQ(LogFiles(), QStringList{QStringLiteral("tivrel.log")}); // nothing rotated at start
    // The limit is 80 bytes above the present size. The date line takes 28 bytes and this entry at
    // least 78, so the file goes over it. The entry is still written to the old file, and the
    // rotation follows.
    TQLog::Instance().Post(llError, QStringLiteral("command line"));
    TQLog::Instance().Post(llError, QStringLiteral("after the rotation"));
    TQLog::Instance().Shutdown();
    ASSERT_EQ(LogFiles(),
              (QStringList{QStringLiteral("tivrel.log"), QStringLiteral("tivrel_20240305060708009.log.gz")}));
    const QStringList first = LogLines(
        DecodeLog(Gunzip(ReadBytes(FExe.LogsDir() + QStringLiteral("/tivrel_20240305060708009.log.gz")))));
    const QStringList second = LogLines(DecodeLog(ReadBytes(FExe.PlainLog())));
    // Date line, window, date line, command line. The new file then starts with a date line of its
    // own, although the clock never moved.
    ASSERT_EQ(first.size(), 4);
    EXPECT_TRUE(first[1].endsWith(QStringLiteral(":window")));
    EXPECT_TRUE(first[3].endsWith(QStringLiteral(":command line")));
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(second[1].endsWith(QStringLiteral(":after the rotation")));
}

TEST_F(LogTest, ASecondCopyUsesTheNameWithItsProcessId) {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    struct TCase {
        // With 1 only the plain name is taken and the log must settle on number 1. With 2 number 1
        // is taken as well, so it has to go on to number 2.
        int Held; // the plain name and then Held - 1 fallback names
        QString Expected;
    };
    const TCase cases[] = {
        {1, QStringLiteral("tivrel_%1_1.log").arg(pid)},
        {2, QStringLiteral("tivrel_%1_2.log").arg(pid)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Held);
        QDir(FExe.LogsDir()).removeRecursively();
        // The lock must be in place before Install, which is when the log chooses its name.
        Hold(FExe.PlainLog());
        // Gives the other copy's file known content, so that a truncation or a stray write by the
        // log would show.
        ASSERT_EQ(::write(FHeld.back(), "other copy", 10), 10);
        for (int n = 1; n < c.Held; ++n)
            Hold(FExe.LogsDir() + QStringLiteral("/tivrel_%1_%2.log").arg(pid).arg(n));

        TTempExeDir::Install();
        const QString expected = FExe.LogsDir() + QLatin1Char('/') + c.Expected;
        EXPECT_EQ(TQLog::Instance().CurrentFileName(), expected);
        TQLog::Instance().Post(llError, QStringLiteral("mine"));
        TQLog::Instance().Shutdown();
        // The other copy's file is left alone.
        EXPECT_EQ(ReadBytes(FExe.PlainLog()), QByteArray("other copy"));
        const QStringList lines = LogLines(DecodeLog(ReadBytes(expected)));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(":mine")));
        // Frees the locks for the next case and empties the list, so that TearDown does not close
        // these numbers a second time.
        for (int fd : FHeld)
            ::close(fd);
        FHeld.clear();
    }
}

TEST_F(LogTest, NoUsableNameRaisesTheErrorAndDropsEntries) {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // Both cases expect the plain log's path in the message, even where the fallback names were
    // tried as well.
    const QString message = LogFileErrorText(FExe.PlainLog());
    struct TCase {
        const char* Name;
        std::function<void()> Block;
    };
    const TCase cases[] = {
        {"folder cannot be made",
         [&] {
             // The file is closed when the lambda returns but stays on disk, so a folder cannot be
             // created under that name.
             QFile blocker(FExe.LogsDir());
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
         }},
        {"every name held by other copies",
         [&] {
             Hold(FExe.PlainLog());
             // 98 numbered names and the plain one are 99 locked files. The start must then give
             // up, so the log may not go on to number 99.
             for (int n = 1; n <= 98; ++n)
                 Hold(FExe.LogsDir() + QStringLiteral("/tivrel_%1_%2.log").arg(pid).arg(n));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Block();
        try {
            TTempExeDir::Install();
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
        // After the failed start there is no current file, and posting and flushing must still
        // return without raising anything.
        EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());
        TQLog::Instance().Post(llError, QStringLiteral("dropped"));
        TQLog::Instance().Flush();
        // True only in the second case, where Hold created the plain file empty. It must still be
        // empty after the post. In the first case the folder's name is itself a file, so nothing
        // can exist below it.
        if (QFileInfo(FExe.PlainLog()).isFile()) {
            EXPECT_EQ(ReadBytes(FExe.PlainLog()), QByteArray());
        }

        for (int fd : FHeld)
            ::close(fd);
        FHeld.clear();
        // One of the two calls does the work in each case: remove deletes the blocking file,
        // removeRecursively the folder of locked files. The next case needs the name free.
        QFile::remove(FExe.LogsDir());
        QDir(FExe.LogsDir()).removeRecursively();
    }
}

TEST_F(LogTest, ReachingTheSizeLimitMovesTheFileAsideAndStartsANewOne) {
    UseClock(KFixedTime);
    TTempExeDir::Install(); // 2 MiB
    const QString text(1000, QLatin1Char('x'));
    // Two bytes for each UTF-16 character, with two characters for the line end. A five-digit
    // thread id gives a prefix of 29 characters, so an entry takes 2 * (29 + 1000 + 2) = 2062
    // bytes.
    const qint64 entryBytes =
        2 * (QStringLiteral("[06:07:08.009][%1][ERROR]:").arg(Tid()).size() + text.size() + 2);
    // The mark and one date line: 2 + 2 * 14 = 30 bytes.
    const qint64 headBytes = 2 + 2 * QStringLiteral("[2024-03-05]\r\n").size();
    // The entry after which the file reaches 2,097,152 bytes is the last one in it.
    const int firstFileEntries = int((2097152 - headBytes + entryBytes - 1) / entryBytes);
    // The division above rounds up, because the entry that reaches the limit still belongs to the
    // first file. With 2062 bytes an entry, 2097122 / 2062 gives 1018. Five more entries then go
    // into the second file.
    const int total = firstFileEntries + 5;
    // Each text starts with its number and is filled up to 1000 characters, so every entry has the
    // size computed above: for 12, the three characters "12:" and 997 of x.
    for (int i = 0; i < total; ++i)
        TQLog::Instance().Post(llError, QString::number(i) + QLatin1Char(':') +
                                            text.mid(QString::number(i).size() + 1));
    TQLog::Instance().Shutdown();

    ASSERT_EQ(LogFiles(),
              (QStringList{QStringLiteral("tivrel.log"), QStringLiteral("tivrel_20240305060708009.log.gz")}));
    const QStringList first = LogLines(
        DecodeLog(Gunzip(ReadBytes(FExe.LogsDir() + QStringLiteral("/tivrel_20240305060708009.log.gz")))));
    const QStringList second = LogLines(DecodeLog(ReadBytes(FExe.PlainLog())));
    ASSERT_EQ(first.size(), 1 + firstFileEntries);
    ASSERT_EQ(second.size(), 1 + 5);
    EXPECT_EQ(first[0], QStringLiteral("[2024-03-05]"));
    EXPECT_EQ(second[0], QStringLiteral("[2024-03-05]"));
    // Joined without their date lines, the two files must give every number once and in order. An
    // entry lost or written twice at the change of files would shift the rest.
    const QStringList entries = first.mid(1) + second.mid(1);
    for (int i = 0; i < total; ++i)
        ASSERT_TRUE(entries[i].contains(QStringLiteral("]:%1:x").arg(i))) << i;
}

TEST_F(LogTest, RotationsWithinOneMillisecondKeepEveryFile) {
    UseClock(KFixedTime);
    TTempExeDir::Install(1); // every entry fills the file
    // The clock stands still, so all three rotations ask for the same name. The first gets it
    // plain and the later ones get _1 and _2, so no archive overwrites another.
    for (int i = 0; i < 3; ++i)
        TQLog::Instance().Post(llError, QStringLiteral("entry %1").arg(i));
    TQLog::Instance().Shutdown();
    const QStringList expected{QStringLiteral("tivrel.log"),
                               QStringLiteral("tivrel_20240305060708009.log.gz"),
                               QStringLiteral("tivrel_20240305060708009_1.log.gz"),
                               QStringLiteral("tivrel_20240305060708009_2.log.gz")};
    ASSERT_EQ(LogFiles(), expected);
    // expected[0] is the current file, so archive i + 1 holds entry i: the suffixes follow the
    // order of rotation.
    for (int i = 0; i < 3; ++i) {
        const QStringList lines =
            LogLines(DecodeLog(Gunzip(ReadBytes(FExe.LogsDir() + QLatin1Char('/') + expected[i + 1]))));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(":entry %1").arg(i)));
    }
}

TEST_F(LogTest, OneFilePerDayRotatesWhenTheDateChanges) {
    UseClock(KFixedTime);
    // The last argument asks for one file per day. The size limit is far away, so only the change
    // of date can cause the rotation.
    TTempExeDir::Install(2097152, lcmRename, true);
    TQLog::Instance().Post(llError, QStringLiteral("day one"));
    // Gets the first day's entry into the file before the clock moves on.
    TQLog::Instance().Flush();
    UseClock(KFixedTime.addDays(1));
    TQLog::Instance().Post(llError, QStringLiteral("day two"));
    TQLog::Instance().Shutdown();
    // The archive is named after the moment of rotation, the 6th, although its entries are from
    // the 5th.
    ASSERT_EQ(LogFiles(),
              (QStringList{QStringLiteral("tivrel.log"), QStringLiteral("tivrel_20240306060708009.log.gz")}));
    const QStringList old = LogLines(
        DecodeLog(Gunzip(ReadBytes(FExe.LogsDir() + QStringLiteral("/tivrel_20240306060708009.log.gz")))));
    const QStringList current = LogLines(DecodeLog(ReadBytes(FExe.PlainLog())));
    ASSERT_EQ(old.size(), 2);
    EXPECT_TRUE(old[1].endsWith(QStringLiteral(":day one")));
    ASSERT_EQ(current.size(), 2);
    EXPECT_EQ(current[0], QStringLiteral("[2024-03-06]"));
    EXPECT_TRUE(current[1].endsWith(QStringLiteral(":day two")));
}

TEST_F(LogTest, AFolderThatStopsTakingTheLogDropsEntriesUntilItIsBack) {
    UseClock(KFixedTime);
    TTempExeDir::Install(1); // every entry ends with a rotation
    const QString moved = FExe.Path() + QStringLiteral("/Logs_moved");
    // An open file follows its folder when that is renamed, so the log keeps writing to the same
    // file at its new place.
    ASSERT_TRUE(QDir().rename(FExe.LogsDir(), moved));
    QFile blocker(FExe.LogsDir());
    // A plain file under the folder's name keeps the log from simply creating the folder again.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // This entry still reaches the open file. The rotation after it finds no usable folder and
    // leaves the log without a file, so the next entry has nowhere to go.
    TQLog::Instance().Post(llError, QStringLiteral("into the moved file"));
    TQLog::Instance().Post(llError, QStringLiteral("dropped"));
    TQLog::Instance().Flush();
    EXPECT_TRUE(TQLog::Instance().CurrentFileName().isEmpty());

    ASSERT_TRUE(QFile::remove(FExe.LogsDir()));
    // Nothing restarts the log here: the next entry alone must make it try again, create the
    // folder and open a file.
    TQLog::Instance().Post(llError, QStringLiteral("back"));
    TQLog::Instance().Flush();
    EXPECT_EQ(TQLog::Instance().CurrentFileName(), FExe.PlainLog());
    TQLog::Instance().Shutdown();

    const QStringList movedLines = LogLines(DecodeLog(ReadBytes(moved + QStringLiteral("/tivrel.log"))));
    // A date line and the first entry. The dropped entry is neither here nor in the archive
    // checked below, so it was not kept for later.
    ASSERT_EQ(movedLines.size(), 2);
    EXPECT_TRUE(movedLines[1].endsWith(QStringLiteral(":into the moved file")));
    // With a limit of one byte the entry posted after the recovery fills its file at once, so it
    // ends up in an archive and the current file holds just the mark.
    ASSERT_EQ(LogFiles(),
              (QStringList{QStringLiteral("tivrel.log"), QStringLiteral("tivrel_20240305060708009.log.gz")}));
    const QStringList backLines = LogLines(
        DecodeLog(Gunzip(ReadBytes(FExe.LogsDir() + QStringLiteral("/tivrel_20240305060708009.log.gz")))));
    ASSERT_EQ(backLines.size(), 2);
    EXPECT_TRUE(backLines[1].endsWith(QStringLiteral(":back")));
    EXPECT_EQ(ReadBytes(FExe.PlainLog()), QByteArray("\xFF\xFE", 2));
}

} // namespace
