// The INI layer: values round-trip, damaged files read safely, writes keep
// the rest of the file and fail loudly.
#include "platform/IniFile.h"
#include "platform/Exceptions.h"

#include "tests/platform/PrintCases.h"
#include "tests/support/FileWrites.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <climits>

namespace {

// Checks TIniFile and TIniBatch against real files, comparing both the values read and the exact
// bytes left on disk. Tests mostly follow one path: Put lays down raw bytes, a TIniFile on the
// same path reads or writes them, and Get fetches the bytes back without going through the INI
// code. A batch changes that path: writes stay in memory, visible to reads of the same object,
// until Commit replaces the file. The parameterized suites derive from this fixture and feed the
// same steps from tables of cases. Each test has its own temporary folder, so no file carries over
// from one to another.
class IniFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was never made.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // Only joins the names: neither the file nor the folders in AName need exist, which the tests
    // for missing files and folders rely on.
    QString Path(const QString& AName = QStringLiteral("settings.ini")) const { return Dir.filePath(AName); }

    // WriteOnly truncates, so a second Put replaces the file whole. The bytes are flushed when f
    // goes out of scope, before the caller opens the file. The assertions end only this helper:
    // the calling test is marked failed but goes on.
    void Put(const QByteArray& ABytes, const QString& AName = QStringLiteral("settings.ini")) {
        QFile f(Path(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(ABytes), ABytes.size());
    }
    // A missing file and an empty one both give an empty array. Where the difference matters, a
    // test has to ask QFile::exists instead.
    QByteArray Get(const QString& AName = QStringLiteral("settings.ini")) const {
        QFile f(Path(AName));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir Dir;
};

// --- values that must come back exactly ---

class ValueRoundTrip : public IniFileTest, public ::testing::WithParamInterface<TCaseText> {};

// The first object is gone before the second is made, so the value has to come from the file and
// not from anything the writer remembers. The entry written after it shows that the value did not
// spill over into the next line.
TEST_P(ValueRoundTrip, ReadsBackAsWritten) {
    const QString value = GetParam().Text;
    {
        TIniFile ini(Path());
        ini.WriteString("Main", "k", value);
        ini.WriteString("Main", "after", "x");
    }
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Main", "k", "default"), value) << Get().toStdString();
    EXPECT_EQ(ini.ReadString("Main", "after", "default"), QStringLiteral("x"));
}

// The values are those a simple reader would trim, unquote, split at a second equals sign or take
// for a comment or header. The null string reads back as an empty one, which QString counts as
// equal. The 2047 characters are the longest text that still comes back whole.
INSTANTIATE_TEST_SUITE_P(
    IniFile, ValueRoundTrip,
    ::testing::Values(QStringLiteral("plain"), QString(), QStringLiteral("  leading"),
                      QStringLiteral("trailing  "), QStringLiteral(" both "), QStringLiteral("\tx\t"),
                      QStringLiteral(" "), QStringLiteral("a=b=c"), QStringLiteral("=starts"),
                      QStringLiteral("x;y"), QStringLiteral(";starts"), QStringLiteral("#hash"),
                      QStringLiteral("[Main]"), QStringLiteral("\"quoted\""), QStringLiteral("'single'"),
                      QStringLiteral("\""), QStringLiteral("\"half"), QStringLiteral("''"),
                      QStringLiteral("\" inner \""), QStringLiteral("中文歌单 链接"),
                      QStringLiteral("https://www.kugou.com/songlist/gcid_3z?a=1&b=2;c#frag"),
                      QString(2047, QLatin1Char('w')), QStringLiteral("😀 emoji"),
                      // A leading U+FEFF is a character of the value, not a byte-order mark.
                      QStringLiteral("\uFEFFafter a zero-width no-break space"),
                      QStringLiteral("\uFEFF"), QStringLiteral("\uFEFF quoted because of this blank ")));

// Of 3000 UTF-16 units the reading returns the first 2047. The letters repeat every 26, so a cut
// that dropped or shifted text would not match value.left(2047).
TEST_F(IniFileTest, LongTextReadsBackCutTo2047) {
    QString value;
    for (int i = 0; i < 3000; ++i)
        value += QChar(u'a' + i % 26);
    TIniFile ini(Path());
    ini.WriteString("Main", "k", value);
    EXPECT_EQ(ini.ReadString("Main", "k", ""), value.left(2047));
    // The whole text is stored; only the reading is cut.
    EXPECT_TRUE(Get().contains(value.toUtf8()));
}

// The emoji takes units 2046 and 2047, counted from 0. A plain cut to 2047 units would keep its
// first half alone, so the reading has to stop one unit earlier, at 2046.
TEST_F(IniFileTest, CutNeverSplitsASurrogatePair) {
    const QString value = QString(2046, QLatin1Char('a')) + QStringLiteral("😀tail");
    TIniFile ini(Path());
    ini.WriteString("Main", "k", value);
    EXPECT_EQ(ini.ReadString("Main", "k", ""), QString(2046, QLatin1Char('a')));
}

// A value cannot break its own line: line breaks become spaces, so nothing
// after them is taken for a section or an entry.
TEST_F(IniFileTest, LineBreaksInValueCannotAddEntries) {
    TIniFile ini(Path());
    // CR and LF are replaced one by one, so the pair after x becomes two spaces and the single LF
    // after the bracket becomes one.
    ini.WriteString("Main", "k", "x\r\n[Other]\nk2=v");
    EXPECT_EQ(ini.ReadString("Main", "k", ""), QStringLiteral("x  [Other] k2=v"));
    EXPECT_EQ(ini.ReadString("Other", "k2", "none"), QStringLiteral("none"));
    EXPECT_EQ(ini.ReadString("Main", "k2", "none"), QStringLiteral("none"));
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
    TIniFile ini(Path());
    ini.WriteString("Main", "Link", "one");
    EXPECT_EQ(ini.ReadString("MAIN", "link", ""), QStringLiteral("one"));
    ini.WriteString("main", "LINK", "two");
    EXPECT_EQ(ini.ReadString("Main", "Link", ""), QStringLiteral("two"));
    // The section header keeps the spelling it was created with, while the entry takes the
    // spelling of the last write.
    EXPECT_EQ(Get(), QByteArray("[Main]\nLINK=two\n")) << "the entry was replaced, not added";
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesDefault) {
    // TIniFile accepts a path with no file behind it, and each kind of reading then falls back on
    // the caller's default.
    TIniFile missing(Path("nothing.ini"));
    EXPECT_EQ(missing.ReadString("Main", "k", "d"), QStringLiteral("d"));
    EXPECT_EQ(missing.ReadInteger("Main", "k", 5), 5);
    EXPECT_TRUE(missing.ReadBool("Main", "k", true));
    EXPECT_FALSE(QFile::exists(Path("nothing.ini"))) << "reading creates nothing";

    Put("[Main]\nempty=\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Other", "empty", "d"), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadString("Main", "empty", "d"), QString()) << "present but empty is empty";
    EXPECT_TRUE(ini.ReadString("Main", "empty", "d").isEmpty());
}

// --- numbers and flags ---

struct TIntCase {
    // The raw bytes put after "n=", blanks and quotes included.
    QByteArray Stored;
    int Expected; // with default 42
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TIntCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const TIntCase& ACase, std::ostream* AOut) {
    PrintCaseText(QString::fromUtf8(ACase.Stored), AOut);
}

class ReadIntegerTest : public IniFileTest, public ::testing::WithParamInterface<TIntCase> {};

TEST_P(ReadIntegerTest, StoredTextAsNumber) {
    Put("[Main]\nn=" + GetParam().Stored + "\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("Main", "n", 42), GetParam().Expected) << GetParam().Stored.toStdString();
}

// The whole text has to be a number once blanks and quotes around it are gone: "1 2" gives the
// default 42. Both 0x and $ introduce hexadecimal, so $1F is 1*16+15 = 31. 2147483648 is one more
// than INT_MAX and gives the default, neither wrapped nor clamped, while -2147483648 still fits.
INSTANTIATE_TEST_SUITE_P(IniFile, ReadIntegerTest,
                         ::testing::Values(TIntCase{"7", 7}, TIntCase{"007", 7}, TIntCase{"0x1A", 26},
                                           TIntCase{"$1F", 31}, TIntCase{"-3", -3}, TIntCase{"  12  ", 12},
                                           TIntCase{"\"5\"", 5}, TIntCase{"word", 42}, TIntCase{"", 42},
                                           TIntCase{"2147483648", 42}, TIntCase{"-2147483648", INT_MIN},
                                           TIntCase{"1 2", 42}));

TEST_F(IniFileTest, FlagsAreNumbers) {
    Put("[Main]\ntwo=2\nzero=0\nword=yes\n");
    TIniFile ini(Path());
    EXPECT_TRUE(ini.ReadBool("Main", "two", false));
    EXPECT_FALSE(ini.ReadBool("Main", "zero", true));
    // Text that is no number gives the default. Asking with both defaults rules out "yes" being
    // read as a fixed true or false.
    EXPECT_TRUE(ini.ReadBool("Main", "word", true));
    EXPECT_FALSE(ini.ReadBool("Main", "word", false));

    ini.WriteBool("Main", "f", true);
    ini.WriteBool("Main", "g", false);
    ini.WriteInteger("Main", "i", -17);
    // Flags are stored as 1 and 0, and new entries go to the end of the section in the order of
    // the writes.
    EXPECT_EQ(Get(), QByteArray("[Main]\ntwo=2\nzero=0\nword=yes\nf=1\ng=0\ni=-17\n"));
}

// --- files written elsewhere, damaged or odd ---

struct TFileCase {
    // Also used as the suffix of the test's name, so it has to be unique within the table and hold
    // only letters, digits and underscores.
    const char* Name;
    QByteArray Bytes;
    QString Expected; // value of Main/k, "<default>" when unreadable
};

// Each round holds all 256 byte values once, since XOR with a fixed number only reorders them; the
// cast keeps the low eight bits. Round 0 runs 0, 1, 2 and so on, round 1 starts with 0^37 = 37 and
// 1^37 = 36. Zero bytes, line breaks, brackets and equals signs thus turn up with changing
// neighbours.
QByteArray AllBytes(int ARepeat) {
    QByteArray out;
    for (int r = 0; r < ARepeat; ++r)
        for (int b = 0; b < 256; ++b)
            out += static_cast<char>(b ^ (r * 37));
    return out;
}

PRINT_CASE_BY_NAME(TFileCase)

class OddFileTest : public IniFileTest, public ::testing::WithParamInterface<TFileCase> {};

TEST_P(OddFileTest, ReadsWithoutFailing) {
    Put(GetParam().Bytes);
    TIniFile ini(Path());
    // The default is a text that no case stores, so a missing entry cannot be confused with an
    // empty or wrongly read one.
    EXPECT_EQ(ini.ReadString("Main", "k", "<default>"), GetParam().Expected);
    EXPECT_EQ(ini.ReadInteger("Main", "missing", 3), 3);
}

// The first match wins, but the search goes on into later sections of the same name when the first
// lacks the key. A header without its closing bracket still counts. Invalid UTF-8 in a value turns
// into U+FFFD and does not stop the lines after it from being read. NulBytes passes its length, 7
// + 5 + 4 = 16, because a QByteArray made from the bare literal would end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    IniFile, OddFileTest,
    ::testing::Values(
        TFileCase{"Lf", "[Main]\nk=v\n", "v"}, TFileCase{"Crlf", "[Main]\r\nk=v\r\n", "v"},
        TFileCase{"CrOnly", "[Main]\rk=v\r", "v"}, TFileCase{"NoFinalNewline", "[Main]\r\nk=v", "v"},
        TFileCase{"Bom", "\xEF\xBB\xBF[Main]\r\nk=v\r\n", "v"},
        TFileCase{"BlanksAround", "  [ Main ]  \n\t k \t=\t v \t\n", "v"},
        TFileCase{"DuplicateKeyFirstWins", "[Main]\nk=first\nk=second\n[Main]\nk=third\n", "first"},
        TFileCase{"KeyInLaterSameSection", "[Main]\na=1\n[Other]\nk=other\n[main]\nk=later\n", "later"},
        TFileCase{"CommentedOut", "[Main]\n;k=no\nk=yes\n", "yes"},
        TFileCase{"BeforeAnySection", "k=v\n[Main]\n", "<default>"},
        TFileCase{"OtherSectionOnly", "[Other]\nk=v\n", "<default>"},
        TFileCase{"LineWithoutEquals", "[Main]\nk\njunk\n", "<default>"},
        TFileCase{"HeaderWithoutBracket", "[Main\nk=v\n", "v"},
        TFileCase{"InvalidUtf8Around", "[Main]\n\xFF\xFE=\xC3\n\xC0\x80k=x\nk=v\xFF\n", "v\uFFFD"},
        TFileCase{"NulBytes", QByteArray("[Main]\n\0\0=1\nk=v\n", 16), "v"},
        TFileCase{"Binary", AllBytes(64), "<default>"}, TFileCase{"Empty", "", "<default>"},
        TFileCase{"BomOnly", "\xEF\xBB\xBF", "<default>"},
        TFileCase{"OnlyBreaks", "\n\r\n\r\r", "<default>"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Reading and writing differ here: the reading falls back on the default, while the writing has to
// raise. The message is compared whole, so no reason in brackets may follow the path, unlike in
// FailedWriteRaisesWithPath.
TEST_F(IniFileTest, FolderInPlaceOfFileReadsAsMissing) {
    ASSERT_TRUE(QDir(Dir.path()).mkdir("settings.ini"));
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("d"));
    try {
        ini.WriteString("Main", "k", "v");
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The folder cannot be read as a file: the write stops before it begins.
        EXPECT_EQ(e.Message(), IniWriteErrorText(Path(), QString()));
    }
}

// The user's config folder or a new data folder may not exist at the first
// save.
TEST_F(IniFileTest, AMissingFolderIsMadeAtTheFirstWrite) {
    // Two levels are missing, so making only the last folder would not be enough.
    const QString path = Path("a/b") + "/settings.ini";
    TIniFile ini(path);
    ini.WriteString("Main", "k", "v");
    EXPECT_EQ(Get("a/b/settings.ini"), QByteArray("[Main]\nk=v\n"));
    // A fresh object reads the value, so it comes from the file just made.
    EXPECT_EQ(TIniFile(path).ReadString("Main", "k", "d"), QStringLiteral("v"));
}

// Tests run as root, where file modes do not stop writes: a path whose parent
// is a regular file fails for everyone.
TEST_F(IniFileTest, FailedWriteRaisesWithPath) {
    Put("not a folder", "file");
    const QString path = Path("file") + "/settings.ini";
    TIniFile ini(path);
    try {
        ini.WriteString("Main", "k", "v");
        FAIL() << "no error";
    } catch (const Exception& e) {
        // Only the opening bracket of the reason is checked, because the words after it depend on
        // what the system reports.
        EXPECT_TRUE(e.Message().startsWith(IniWriteErrorText(path, QString()) + QStringLiteral("（")))
            << e.Message().toStdString();
    }
    EXPECT_THROW(ini.WriteInteger("Main", "k", 1), Exception);
    EXPECT_THROW(ini.WriteBool("Main", "k", true), Exception);
    // The values of the failed writes do not stay behind in the object.
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("d"));
}

// --- batches: one reading, one writing ---

TEST_F(IniFileTest, ABatchWritesTheFileOnceAtItsCommit) {
    const QByteArray before("; kept\r\n[Main]\r\nk=old\r\n");
    Put(before);
    // Made after Put, so that the test's own write is not among those counted.
    TFileWrites writes(Path());
    TIniFile ini(Path());
    {
        // From here until the end of the block, writes through ini go to the batch. Leaving the
        // block without Commit would drop them.
        TIniBatch batch(ini);
        ini.WriteString("Main", "k", "new");
        ini.WriteInteger("Main", "n", 7);
        ini.WriteBool("Other", "f", true);
        // Reads see the batch; the file has not been touched yet.
        EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("new"));
        EXPECT_EQ(ini.ReadInteger("Main", "n", 0), 7);
        EXPECT_EQ(Get(), before);
        EXPECT_EQ(writes.Take().PutInPlace, 0);
        batch.Commit();
    }
    // Added lines take over the CRLF of the existing file. The new key goes to the end of its
    // section, the new section to the end of the file, and the comment stays.
    EXPECT_EQ(Get(), QByteArray("; kept\r\n[Main]\r\nk=new\r\nn=7\r\n[Other]\r\nf=1\r\n"));
    const TFileWrites::TCount count = writes.Take();
    // Three writes, one replacement of the file.
    EXPECT_EQ(count.PutInPlace, 1);
    EXPECT_EQ(count.WrittenInPlace, 0) << "replaced whole, never written in place";
}

// The file is read when the batch begins; a change made behind its back
// meanwhile is neither seen nor kept.
TEST_F(IniFileTest, ABatchReadsTheFileOnce) {
    Put("[Main]\na=1\n");
    TIniFile ini(Path());
    TIniBatch batch(ini);
    Put("[Main]\na=2\n");
    EXPECT_EQ(ini.ReadInteger("Main", "a", 0), 1);
    ini.WriteInteger("Main", "b", 3);
    batch.Commit();
    // Commit writes the text read at the start plus the batch's own changes, so a=2 is overwritten
    // by the older a=1.
    EXPECT_EQ(Get(), QByteArray("[Main]\na=1\nb=3\n"));
}

TEST_F(IniFileTest, ABatchWithoutCommitOrWritesLeavesTheFileAlone) {
    const QByteArray before("[Main]\nk=old\n");
    Put(before);
    TFileWrites writes(Path());
    TIniFile ini(Path());
    {
        TIniBatch batch(ini);
        // No Commit follows, so the end of the block discards this write.
        ini.WriteString("Main", "k", "dropped");
    }
    {
        TIniBatch batch(ini);
        // Reads "old", so nothing of the dropped batch has reached the next one.
        EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("old"));
        batch.Commit(); // nothing written: nothing to write
    }
    EXPECT_EQ(Get(), before);
    EXPECT_EQ(writes.Take().PutInPlace, 0);
    // The object writes straight to the file again.
    ini.WriteString("Main", "k", "direct");
    EXPECT_EQ(Get(), QByteArray("[Main]\nk=direct\n"));
}

TEST_F(IniFileTest, ABatchInsideABatchLeavesTheWritingToTheOuterOne) {
    TFileWrites writes(Path());
    TIniFile ini(Path());
    TIniBatch outer(ini);
    {
        TIniBatch inner(ini);
        ini.WriteString("Main", "a", "1");
        inner.Commit();
    }
    // The inner Commit has already run, yet there is no file. Get could not show this, as it
    // returns an empty array for an empty file too.
    EXPECT_FALSE(QFile::exists(Path()));
    ini.WriteString("Main", "b", "2");
    outer.Commit();
    // The entry written in the inner batch is kept and goes out with the outer Commit.
    EXPECT_EQ(Get(), QByteArray("[Main]\na=1\nb=2\n"));
    EXPECT_EQ(writes.Take().PutInPlace, 1);
}

// A write that fails half way (the file-size limit, which binds root too)
// leaves the old file as it was and no temporary file beside it.
TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWhole) {
    QByteArray before("[Main]\n");
    for (int i = 0; i < 100; ++i)
        before += "key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
    Put(before);
    TIniFile ini(Path());
    // 65536 characters, far more than the 100 bytes the limit leaves above the old size, so the
    // new text cannot be written whole.
    const QString big(64 * 1024, QLatin1Char('x'));
    for (const bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batch" : "single write");
        try {
            // Declared before the batch, so it is still in force when the batch is destroyed. Both
            // are gone before the catch block runs, and the checks there work without the limit.
            const TFileSizeLimit limit(before.size() + 100);
            if (batched) {
                TIniBatch batch(ini);
                // This change would fit on its own. It must be missing afterwards as well, since a
                // batch is written whole or not at all.
                ini.WriteString("Main", "key0", "changed");
                ini.WriteString("Main", "big", big);
                batch.Commit();
            } else {
                ini.WriteString("Main", "big", big);
            }
            FAIL() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(IniWriteErrorText(Path(), QString()) + QStringLiteral("（")))
                << e.Message().toStdString();
        }
        EXPECT_EQ(Get(), before);
        QStringList files;
        // Without Hidden, a leftover temporary file whose name starts with a dot would go
        // unnoticed.
        QDirIterator it(Dir.path(), QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext())
            files.append(QFileInfo(it.next()).fileName());
        EXPECT_EQ(files, QStringList{QStringLiteral("settings.ini")});
    }
    // Without the limit the same batch goes through.
    TIniBatch batch(ini);
    // The same object is used after two failed writes, which shows that neither left it stuck in a
    // batch or holding old changes.
    ini.WriteString("Main", "big", big);
    batch.Commit();
    EXPECT_EQ(ini.ReadString("Main", "big", "d").size(), TIniFile::MaxValueLength);
}

// --- writes keep the rest of the file byte for byte ---

struct TWriteCase {
    const char* Name;
    // A null array means that there is no file at all, an empty one that the file exists with no
    // bytes in it.
    QByteArray Before;
    const char* Value;
    QByteArray After;
};

PRINT_CASE_BY_NAME(TWriteCase)

class WriteTest : public IniFileTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(WriteTest, ChangesOnlyTheEntry) {
    // isNull, not isEmpty: QByteArray made from "" is empty but not null, so the EmptyFile case
    // still creates its file.
    if (!GetParam().Before.isNull())
        Put(GetParam().Before);
    TIniFile ini(Path());
    ini.WriteString("Main", "k", QString::fromUtf8(GetParam().Value));
    EXPECT_EQ(Get(), GetParam().After);
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QString::fromUtf8(GetParam().Value));
}

// A replaced entry is rewritten as a whole line: "K = old " becomes "k=v", with the written
// spelling and no blanks. A new entry goes into the first section of that name, ahead of the blank
// line that ends it. A last line without a break gets one first, in the style of the file. Quotes
// are added only where reading would otherwise strip blanks or quotes at the ends. The binary case
// is 5 + 7 + 4 + 1 = 17 bytes long and passes that length because of its zero byte.
INSTANTIATE_TEST_SUITE_P(
    IniFile, WriteTest,
    ::testing::Values(TWriteCase{"NewFile", QByteArray(), "v", "[Main]\nk=v\n"},
                      TWriteCase{"EmptyFile", "", "v", "[Main]\nk=v\n"},
                      TWriteCase{"BomOnly", "\xEF\xBB\xBF", "v", "\xEF\xBB\xBF[Main]\nk=v\n"},
                      TWriteCase{"ReplaceKeepsCrlfAndComments", "; note\r\n[Main]\r\nK = old \r\nz=2\r\n",
                                 "v", "; note\r\n[Main]\r\nk=v\r\nz=2\r\n"},
                      TWriteCase{"AddToSectionWithoutFinalBreak", "\xEF\xBB\xBF[Main]\r\na=1", "v",
                                 "\xEF\xBB\xBF[Main]\r\na=1\r\nk=v\r\n"},
                      TWriteCase{"AddAtEndOfFirstSection", "[Main]\na=1\n\n[Other]\nb=2\n[Main]\nc=3\n", "v",
                                 "[Main]\na=1\nk=v\n\n[Other]\nb=2\n[Main]\nc=3\n"},
                      TWriteCase{"AddToEmptySection", "[Main]\n[Other]\n", "v", "[Main]\nk=v\n[Other]\n"},
                      TWriteCase{"NewSectionAfterUnterminatedLine", "[Other]\nx=1", "v",
                                 "[Other]\nx=1\n[Main]\nk=v\n"},
                      TWriteCase{"QuotedWhenBlanksAround", "", " sp ", "[Main]\nk=\" sp \"\n"},
                      TWriteCase{"QuotedWhenQuotesAround", "", "'q'", "[Main]\nk=\"'q'\"\n"},
                      TWriteCase{"VerbatimOtherwise", "", "a=\"b\";#c", "[Main]\nk=a=\"b\";#c\n"},
                      TWriteCase{"EmptyValue", "[Main]\nk=old\n", "", "[Main]\nk=\n"},
                      TWriteCase{"KeepsBinaryNeighbours", QByteArray("\xFF\x00[x\n[Main]\nk=1\n\xC3", 17),
                                 "v", QByteArray("\xFF\x00[x\n[Main]\nk=v\n\xC3", 17)}),
    [](const auto& info) { return std::string(info.param.Name); });

// 50 MB files: one huge section, and one huge line without any break. Both
// read and write in one pass each (ctest's time-out is the only limit).
TEST_F(IniFileTest, HugeFilesReadAndWrite) {
    QByteArray many("[Main]\n");
    // Room for the 50 MB and the few bytes by which the last entries exceed it, so the array need
    // not be moved while it grows.
    many.reserve(52 * 1024 * 1024);
    for (int i = 0; many.size() < 50 * 1024 * 1024; ++i)
        many += "key" + QByteArray::number(i) + "=some value " + QByteArray::number(i) + "\n";
    // Placed last, so finding it means going through the entire section.
    many += "k=last\n";
    Put(many);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("last"));
    EXPECT_EQ(ini.ReadString("Main", "key12345", "d"), QStringLiteral("some value 12345"));
    ini.WriteString("Main", "k", "new");
    // "new" is one byte shorter than "last"; every other entry has to keep its length.
    EXPECT_EQ(Get().size(), many.size() - 1);
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), QStringLiteral("new"));

    QByteArray line("[Main]\nk=");
    line += QByteArray(50 * 1024 * 1024, 'x');
    Put(line, "line.ini");
    TIniFile one(Path("line.ini"));
    EXPECT_EQ(one.ReadString("Main", "k", "d").size(), 2047);
    // The only entry is the huge one, so the search has to get past it to find that the key is
    // absent.
    EXPECT_EQ(one.ReadString("Main", "other", "d"), QStringLiteral("d"));

    // The text starts like a section header but has neither a closing bracket nor a line break,
    // which would punish a reader that searches afresh from each bracket.
    Put(QByteArray(50 * 1024 * 1024, '['), "brackets.ini");
    TIniFile brackets(Path("brackets.ini"));
    EXPECT_EQ(brackets.ReadString("Main", "k", "d"), QStringLiteral("d"));
}

} // namespace
