// Lossless songs against the fake service: a FLAC body is saved as
// "<name>.flac", tagged with Vorbis comments and a cover picture block (read
// back with TagLib), told from a preview by its STREAMINFO, and listed by the
// playlist file.
#include "client/AudioCheck.h"
#include "client/DownloadRun.h"
#include "client/SaveFolder.h"
#include "client/FileNames.h"
#include "client/PlaylistFile.h"
#include "client/SongDownload.h"
#include "client/SongTags.h"
#include "client/uClient.h"
#include "platform/QWorker.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

// Task() asks for this hash and the fake service is keyed by it, so a test that changes one side
// must change the other. The tests compare it with the saved SONG_HASH exactly, letter case
// included.
const std::string Hash = "FEDCBA9876543210FEDCBA9876543210";

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// never passes for an empty one and shows up plainly in a failed comparison.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// tests/data/silence.flac: 5 s, mono, 16 bits, 44.1 kHz; its frames begin
// after "fLaC" and the one STREAMINFO block, at byte 42.
std::string SilenceFlac() {
    return TFakeSongs::DataFile("silence.flac");
}
// 4 bytes of marker, 4 of block header and 34 of STREAMINFO make 42. A fixture with a further
// metadata block would need another value.
constexpr int KFixtureFrames = 42;

// The frames of a FLAC file: what follows its last metadata block.
QByteArray FlacFrames(const QByteArray& AFile) {
    // The walk starts behind the four marker bytes, which are not checked here.
    qsizetype at = 4;
    while (at + 4 <= AFile.size()) {
        // The cast keeps bytes above 0x7F from turning negative. The lambda holds a copy of the
        // offset, so it goes on reading this block's header while the offset itself is moved on.
        const auto b = [&AFile, at](int i) { return qsizetype(static_cast<unsigned char>(AFile.at(at + i))); };
        const bool last = b(0) & 0x80;
        // The block length is three bytes, high byte first, and leaves out the four header bytes.
        // For the fixture 00 00 22 gives 34, which moves the offset from 4 to 42.
        at += 4 + (b(1) << 16 | b(2) << 8 | b(3));
        if (last)
            return AFile.mid(at);
    }
    // Reached when the data ends before a block marked as last. The empty result then differs from
    // the expected frames.
    return QByteArray();
}

// The argument true asks TagLib for UTF-8; without it the Chinese titles would not survive the
// conversion.
QString Text(const TagLib::String& AText) {
    return QString::fromUtf8(AText.toCString(true));
}

// Holds copies only, so it stays usable after ReadFlac has closed the file. Whatever the file
// lacks keeps its default: a null string, 0 or false.
struct TFlacRead {
    bool Valid = false;
    QString Title, Artist, Album, Lyrics, SongHash;
    int FrontCovers = 0;
    QByteArray FrontCover;
    QString FrontCoverMime;
    int LengthMs = 0;
};

TFlacRead ReadFlac(const QString& APath) {
    TFlacRead out;
    TagLib::FLAC::File file(QFile::encodeName(APath).constData());
    out.Valid = file.isValid();
    if (!out.Valid)
        return out;
    if (file.audioProperties())
        out.LengthMs = file.audioProperties()->lengthInMilliseconds();
    if (TagLib::Ogg::XiphComment* comment = file.xiphComment()) {
        const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
        // Looks a key up without adding it to the map and takes the first value only. An absent
        // key and one with no values both give a null string.
        const auto first = [&fields](const char* AKey) {
            const auto found = fields.find(AKey);
            return found == fields.end() || found->second.isEmpty() ? QString() : Text(found->second.front());
        };
        out.Title = first("TITLE");
        out.Artist = first("ARTIST");
        out.Album = first("ALBUM");
        out.Lyrics = first("LYRICS");
        out.SongHash = first("SONG_HASH");
    }
    // The picture objects belong to the file object, so they must not be deleted here and their
    // data has to be copied out.
    for (TagLib::FLAC::Picture* picture : file.pictureList()) {
        if (picture->type() != TagLib::FLAC::Picture::FrontCover)
            continue;
        // Counting shows a duplicate cover, which the bytes alone would hide: with several front
        // covers the fields below keep the last one.
        ++out.FrontCovers;
        // Image data contains zero bytes, so the copy goes by size and not up to a terminator.
        out.FrontCover = QByteArray(picture->data().data(), int(picture->data().size()));
        out.FrontCoverMime = Text(picture->mimeType());
    }
    return out;
}

class LosslessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unusable folder.
        ASSERT_TRUE(Temp.isValid());
        SaveDir = Temp.path();
    }

    // The name ends in .mp3 even though the tests serve FLAC: the extension of the saved file
    // follows from the audio received, and the outcome reports it. Each call returns a fresh copy
    // for a test to alter.
    TSongTask Task() const {
        TSongTask task;
        task.Index = 1;
        task.SongName = QStringLiteral("晴天");
        task.Singer = QStringLiteral("周杰伦");
        task.Hash = QString::fromStdString(Hash);
        task.FileName = QStringLiteral("晴天.mp3");
        task.SaveDir = SaveDir;
        return task;
    }

    // Each download gets a client of its own, so no client state passes from one case of a table
    // to the next.
    TSongOutcome Download(const TSongTask& ATask) const {
        TClient client;
        client.Service = FakeServiceConfig(Svc.BaseUrl());
        return DownloadSongWith(client, ATask);
    }

    QString SavedPath(const QString& AName) const { return QDir(SaveDir).filePath(AName); }
    // Hidden files are listed too, so that a leftover temporary file cannot go unnoticed. The
    // order by name lets tests compare the whole list.
    QStringList SavedFiles() const {
        return QDir(SaveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    void EmptySaveDir() {
        for (const QString& name : SavedFiles())
            QFile::remove(SavedPath(name));
    }

    TFakeService Svc;
    // Built on the service above, so it has to be declared after it: members are constructed in
    // order of declaration and destroyed in reverse.
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    QString SaveDir;
};

TEST_F(LosslessTest, AFlacIsSavedTaggedAndReadBack) {
    TFakeSongs::TSongFields fields;
    fields.Title = "晴天";
    fields.Singer = "周杰伦";
    fields.Album = "叶惠美";
    fields.Img = Songs.ServeCover("flac", TFakeSongs::TCover::Png);
    fields.Lyrics = "[00:29.35]故事的小黄花\r\n";
    Songs.SetSongFields(Hash, fields);
    Songs.SetAudioBytes(Hash, SilenceFlac());
    TSongTask task = Task();
    // This alone accounts for the .lrc file expected next to the song; the lyrics tag is checked
    // separately below.
    task.SaveLyrics = true;

    const TSongOutcome outcome = Download(task);

    // Fatal, because the checks that follow read the saved file.
    ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
    EXPECT_EQ(outcome.Reason, QStringLiteral("下载完成"));
    EXPECT_EQ(outcome.FileName, QStringLiteral("晴天.flac"));
    // No MP3 beside it, no temporary file left.
    EXPECT_EQ(SavedFiles(), (QStringList{QStringLiteral("晴天.flac"), QStringLiteral("晴天.lrc")}));
    const QString path = SavedPath(QStringLiteral("晴天.flac"));
    const TFlacRead tags = ReadFlac(path);
    ASSERT_TRUE(tags.Valid);
    EXPECT_EQ(tags.Title, QStringLiteral("晴天"));
    EXPECT_EQ(tags.Artist, QStringLiteral("周杰伦"));
    EXPECT_EQ(tags.Album, QStringLiteral("叶惠美"));
    EXPECT_EQ(tags.Lyrics, QStringLiteral("[00:29.35]故事的小黄花\r\n"));
    EXPECT_EQ(tags.SongHash, QString::fromStdString(Hash));
    EXPECT_EQ(tags.FrontCovers, 1);
    EXPECT_EQ(tags.FrontCover, QByteArray::fromStdString(TFakeSongs::DataFile("cover.png")));
    EXPECT_EQ(tags.FrontCoverMime, QStringLiteral("image/png"));
    EXPECT_EQ(tags.LengthMs, 5000);
    // Never-replace knows the file by its hash, as for MP3.
    EXPECT_EQ(SavedSongHash(path), QString::fromStdString(Hash));
    // The audio frames are the served ones, untouched.
    EXPECT_EQ(FlacFrames(ReadAll(path)), QByteArray::fromStdString(SilenceFlac()).mid(KFixtureFrames));
    // Compared as bytes, so the carriage return and line feed of the served lyrics must survive
    // unchanged.
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("晴天.lrc"))), QByteArray("[00:29.35]故事的小黄花\r\n"));
}

TEST_F(LosslessTest, WithoutTagsTheFlacIsTheServedBytes) {
    Songs.SetAudioBytes(Hash, SilenceFlac());
    TSongTask task = Task();
    task.WriteTags = false;
    const TSongOutcome outcome = Download(task);
    ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
    EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("晴天.flac")});
    // The whole file is compared here, metadata included, whereas the tagged case can compare only
    // the frames.
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("晴天.flac"))), QByteArray::fromStdString(SilenceFlac()));
    EXPECT_EQ(SavedSongHash(SavedPath(QStringLiteral("晴天.flac"))), QString());
}

// A FLAC's length is its STREAMINFO's: a clip far shorter than the listed
// song is a preview, saved under no name.
TEST_F(LosslessTest, APreviewIsToldByTheStreamInfo) {
    // The fixture claiming 200 s (total samples 8 820 000) in its STREAMINFO.
    std::string long200 = SilenceFlac();
    // 200 s at 44100 samples a second. The 64-bit type is needed for the shift by 32 below.
    const qint64 total = 200LL * 44100;
    // The sample count has 36 bits: the low half of byte 21 and bytes 22 to 25. The upper half of
    // byte 21 belongs to the sample depth and is kept.
    long200[21] = char((long200[21] & 0xF0) | ((total >> 32) & 0x0F));
    // Writes the lower 32 bits, high byte first: 8 820 000 becomes 00 86 95 20.
    for (int i = 0; i < 4; ++i)
        long200[size_t(22 + i)] = char((total >> (24 - 8 * i)) & 0xFF);
    const struct {
        const char* Name;
        std::string Audio;
        int ListedMs;
        TSongEnd End;
    } cases[] = {
        {"5 s listed at 200 s", SilenceFlac(), 200000, TSongEnd::Preview},
        {"5 s listed at 6 s", SilenceFlac(), 6000, TSongEnd::Saved},
        {"5 s, no listed length", SilenceFlac(), 0, TSongEnd::Saved},
        {"200 s by its STREAMINFO listed at 200 s", long200, 200000, TSongEnd::Saved},
    };
    // Both settings run through every case, as the verdict on a preview must not depend on whether
    // tags are written.
    for (const bool writeTags : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (writeTags ? ", tags on" : ", tags off"));
            // Without this a file saved by the previous case would still be in the folder and
            // spoil the check of a preview, which expects it empty.
            EmptySaveDir();
            Songs.SetAudioBytes(Hash, c.Audio);
            TSongTask task = Task();
            task.ListedMs = c.ListedMs;
            task.WriteTags = writeTags;
            const TSongOutcome outcome = Download(task);
            EXPECT_EQ(outcome.End, c.End) << outcome.Reason.toStdString();
            EXPECT_EQ(SavedFiles(), c.End == TSongEnd::Saved ? QStringList{QStringLiteral("晴天.flac")} : QStringList());
        }
    }
}

// The playlist file lists a song by the file of its stem that is there:
// its own name, else the other kind.
TEST_F(LosslessTest, ThePlaylistFileListsTheFlac) {
    Songs.SetAudioBytes(Hash, SilenceFlac());
    ASSERT_EQ(Download(Task()).End, TSongEnd::Saved);
    // Written directly and without a hash, so this row can be found only by its file name.
    QFile other(SavedPath(QStringLiteral("别的歌.flac")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(QByteArray::fromStdString(SilenceFlac()));
    // Closing writes out what is buffered before the playlist code looks at the folder.
    other.close();
    // All rows carry .mp3 names while the folder holds only FLAC files. The second row has no file
    // of either kind and must be left out, which makes the count 2 of 3.
    const QList<TPlaylistRow> rows{
        {QStringLiteral("晴天.mp3"), QStringLiteral("晴天"), QStringLiteral("周杰伦"), QString::fromStdString(Hash), 5000},
        {QStringLiteral("无此歌.mp3"), QStringLiteral("无此歌"), QString(), QStringLiteral("AB"), 0},
        {QStringLiteral("别的歌.mp3"), QStringLiteral("别的歌"), QString(), QStringLiteral("CD"), 0},
    };
    int listed = 0;
    // 5000 ms becomes 5 seconds and an unknown length of 0 becomes -1. An empty singer drops the "
    // - " as well.
    EXPECT_EQ(PlaylistText(SaveDir, rows, &listed),
              QStringLiteral("#EXTM3U\n#EXTINF:5,周杰伦 - 晴天\n晴天.flac\n#EXTINF:-1,别的歌\n别的歌.flac\n"));
    EXPECT_EQ(listed, 2);
}

// MPEG-1 Layer III frames at 320 kbit/s, 48 kHz (960 bytes, 24 ms each).
std::string Mp3At320(int AFrames) {
    // 1152 samples at 48 kHz last 24 ms, and 320 kbit/s over 24 ms is 960 bytes. The header and
    // the frame size must agree, or a reader would not find the next frame; the body stays zero.
    std::string frame(960, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0xE4);
    frame[3] = char(0x44);
    std::string out;
    for (int i = 0; i < AFrames; ++i)
        out += frame;
    return out;
}

// A song's file as an earlier run left it: AAudio (MP3 or FLAC) carrying
// AHash (none when empty).
void WriteSong(const QString& APath, const std::string& AAudio, const std::string& AHash) {
    {
        // The inner block closes the file, so that all audio is on disk before TagLib opens the
        // same path. The ASSERT checks leave only this helper on failure; the calling test goes
        // on.
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(AAudio));
    }
    if (AHash.empty())
        return;
    const QByteArray name = QFile::encodeName(APath);
    // The kind is told by the content, not by the extension of the path.
    if (AAudio.compare(0, 4, "fLaC") == 0) {
        TagLib::FLAC::File file(name.constData());
        file.xiphComment(true)->addField("SONG_HASH", TagLib::String(AHash, TagLib::String::UTF8));
        ASSERT_TRUE(file.save());
    } else {
        TagLib::MPEG::File file(name.constData());
        // The tag takes ownership of the new frame, so it must not be deleted here. UTF-16 is used
        // because ID3v2.3, the version saved below, has no UTF-8 text.
        file.ID3v2Tag(true)->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            TagLib::String("song hash"), TagLib::StringList(TagLib::String(AHash, TagLib::String::UTF8)),
            TagLib::String::UTF16));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
    }
}

// Skipping takes a file of the song's stem at the quality asked or higher;
// either extension holding another song's hash takes the name.
TEST_F(LosslessTest, TheFilesOfANamesStemAgainstTheQualityAsked) {
    const std::string other = "07E807E807E807E807E807E807E807E8";
    const std::string mp3At128 = TFakeSongs::SilenceMp3(); // 32 kbit/s: below the high quality
    // An empty hash and "-" are different cases: the first writes a file without a hash, the
    // second writes no file.
    const struct {
        const char* Name;
        std::string Flac, Mp3; // the hash each file carries; "-": no such file
        TQuality Asked;
        TSavedFile::TVerdict Verdict;
        QString File;
        bool HighMp3 = false;
    } cases[] = {
        {"own FLAC, lossless asked", Hash, "-", TQuality::Lossless, TSavedFile::Skip, QStringLiteral("晴天.flac")},
        {"own FLAC, standard asked", Hash, "-", TQuality::Standard, TSavedFile::Skip, QStringLiteral("晴天.flac")},
        {"own MP3, lossless asked: saved beside", "-", Hash, TQuality::Lossless, TSavedFile::Own,
         QStringLiteral("晴天.mp3")},
        {"own MP3, standard asked", "-", Hash, TQuality::Standard, TSavedFile::Skip, QStringLiteral("晴天.mp3")},
        {"own low MP3, high asked", "-", Hash, TQuality::High, TSavedFile::Own, QStringLiteral("晴天.mp3")},
        {"own 320 MP3, high asked", "-", Hash, TQuality::High, TSavedFile::Skip, QStringLiteral("晴天.mp3"), true},
        {"both, lossless asked", Hash, Hash, TQuality::Lossless, TSavedFile::Skip, QStringLiteral("晴天.flac")},
        {"untagged FLAC is the song's own", "", "-", TQuality::Lossless, TSavedFile::Skip, QStringLiteral("晴天.flac")},
        {"another song's FLAC takes the stem", other, "-", TQuality::Standard, TSavedFile::Other,
         QStringLiteral("晴天.flac")},
        {"another song's FLAC beside an own MP3", other, Hash, TQuality::Standard, TSavedFile::Other,
         QStringLiteral("晴天.flac")},
        {"nothing there", "-", "-", TQuality::Lossless, TSavedFile::Free, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        if (c.Flac != "-")
            WriteSong(SavedPath(QStringLiteral("晴天.flac")), SilenceFlac(), c.Flac);
        if (c.Mp3 != "-")
            WriteSong(SavedPath(QStringLiteral("晴天.mp3")), c.HighMp3 ? Mp3At320(300) : mp3At128, c.Mp3);
        // The name passed in always ends in .mp3, yet several cases expect the FLAC as the answer,
        // so both names of the stem have to be looked at.
        const TSavedFile there = JudgeSavedFile(SaveDir, QStringLiteral("晴天.mp3"), QString::fromStdString(Hash), true, c.Asked);
        EXPECT_EQ(int(there.Verdict), int(c.Verdict));
        EXPECT_EQ(there.FileName, c.File);
        // Without skipping, the song's own file is only its own.
        const TSavedFile kept = JudgeSavedFile(SaveDir, QStringLiteral("晴天.mp3"), QString::fromStdString(Hash), false, c.Asked);
        // Only Skip changes when skipping is off, and it turns into Own; Own, Other and Free stay
        // as they were. The quality asked therefore makes no difference here.
        EXPECT_EQ(int(kept.Verdict), int(c.Verdict == TSavedFile::Skip ? TSavedFile::Own : c.Verdict));
    }
    WriteSong(SavedPath(QStringLiteral("a.mp3")), Mp3At320(300), Hash);
    WriteSong(SavedPath(QStringLiteral("b.mp3")), mp3At128, Hash);
    EXPECT_EQ(SavedAudioKbps(SavedPath(QStringLiteral("a.mp3"))), 320);
    EXPECT_EQ(SavedAudioKbps(SavedPath(QStringLiteral("b.mp3"))), 32);
    // The last case of the table left the folder empty and only the two MP3 files were added
    // since, so this path names no file and the expected rate is 0.
    EXPECT_EQ(SavedAudioKbps(SavedPath(QStringLiteral("晴天.flac"))), 0);
}

// A run asked for lossless songs that skips existing ones: the FLAC there is
// the song, an MP3 there stays and the FLAC comes beside it; the playlist file
// lists both FLACs.
TEST_F(LosslessTest, ARunSkipsAnExistingFlacAndSavesOneBesideAnMp3) {
    // The second song has two hashes: the one it is listed and tagged under, and the one its
    // lossless audio is served under. They differ only in the last two characters.
    const std::string second = "5EC0DD5EC0DD5EC0DD5EC0DD5EC0DD00";
    const std::string secondSq = "5EC0DD5EC0DD5EC0DD5EC0DD5EC0DDFF";
    Songs.SetAudioBytes(secondSq, SilenceFlac());
    WriteSong(SavedPath(QStringLiteral("晴天.flac")), SilenceFlac(), Hash);
    WriteSong(SavedPath(QStringLiteral("雨天.mp3")), TFakeSongs::SilenceMp3(), second);
    // The first song's lossless hash, "AA", is given no audio, as the song is to be skipped before
    // anything is fetched.
    const QList<TRunSong> list = {
        {QStringLiteral("晴天"), QString(), QString::fromStdString(Hash), 5000, QString(), QStringLiteral("AA")},
        {QStringLiteral("雨天"), QString(), QString::fromStdString(second), 5000, QString(), QString::fromStdString(secondSq)},
    };
    TRunOptions options;
    options.SaveDir = SaveDir;
    options.Service = FakeServiceConfig(Svc.BaseUrl());
    options.SkipExisting = true;
    options.Quality = TQuality::Lossless;
    options.PlaylistName = QStringLiteral("歌单");
    // Guards the flag and the messages, which the callbacks write while the test waits. The
    // callbacks hold references to these locals, so the locals are declared before the run and
    // outlive it.
    std::mutex lock;
    bool finished = false;
    QStringList messages;
    TRunEvents events;
    events.Message = [&](const QString& AText) {
        std::lock_guard<std::mutex> guard(lock);
        messages << AText;
    };
    events.Finished = [&](const TRunSummary&) {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    };
    // Declared outside the block below, because the run uses the group and must be gone first.
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, events);
        ASSERT_TRUE(run.Add({0, 1}));
        // Qt events are still processed during the wait. The lock is taken anew for each look at
        // the flag, so the callbacks are never shut out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return finished;
            },
            ScaledMs(60000)));
        EXPECT_EQ(run.FileName(0), QStringLiteral("晴天.mp3")); // skipped: its name as given
        EXPECT_EQ(run.FileName(1), QStringLiteral("雨天.flac"));
    }
    group.Cancel(true);
    // Zero requests show that the skipped song was settled from the file on disk alone.
    EXPECT_EQ(Songs.DataRequests(Hash), 0);
    EXPECT_EQ(Songs.DataRequests(secondSq), 1);
    EXPECT_EQ(SavedFiles(), (QStringList{QStringLiteral("晴天.flac"), QStringLiteral("歌单.m3u8"),
                                         QStringLiteral("雨天.flac"), QStringLiteral("雨天.mp3")}));
    // The file carries the hash the song is listed under, not the one its audio was fetched by. A
    // later run looks for the listed hash, so storing the other would make the file seem another
    // song's.
    EXPECT_EQ(SavedSongHash(SavedPath(QStringLiteral("雨天.flac"))), QString::fromStdString(second));
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("歌单.m3u8"))),
              QStringLiteral("#EXTM3U\n#EXTINF:5,晴天\n晴天.flac\n#EXTINF:5,雨天\n雨天.flac\n").toUtf8());
    EXPECT_TRUE(messages.filter(QStringLiteral("不可用")).isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
