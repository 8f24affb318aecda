// What a saved song carries besides its audio, against the fake service: the
// answer's tags, cover and lyrics read back with TagLib, covers that cannot be
// had, a preview told by its length, the lyrics file, and a run's options.
#include "client/SongTags.h"
#include "client/DownloadRun.h"
#include "client/PlaylistFile.h"
#include "client/SongDownload.h"
#include "client/uClient.h"
#include "platform/NetHttpClient.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/RunEnd.h"
#include "tests/support/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// Thirty-two hex digits with capital letters. The case matters: one test writes the same hash in
// small letters into a file and expects the run to take it for the same song.
const std::string Hash = "0123456789ABCDEF0123456789ABCDEF";
// Lines end in CR LF and the text is not ASCII, so the comparisons with the lyrics file and the
// lyrics frame would notice a changed line end or a wrong encoding.
const std::string Lyrics = "[ti:晴天]\r\n[ar:周杰伦]\r\n[offset:-200]\r\n[00:00.00]晴天 - 周杰伦\r\n"
                           "[00:29.35]故事的小黄花\r\n[00:32.10]从出生那年就飘着\r\n";

// Reads the bytes as UTF-8, which is what the Chinese literals in this file have to be for the
// comparisons to hold.
QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// Goes by the string's size and not by a closing zero, so audio and pictures with zero bytes in
// them come through whole.
QByteArray Bytes(const std::string& AText) {
    return QByteArray::fromStdString(AText);
}

// A file that cannot be opened gives a marker text instead of an empty array. A missing file
// therefore never compares equal to a file that is expected to be empty, and the failure message
// shows what happened.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The generator starts from a fixed seed, so the bytes are the same in each run. With a changing
// seed the bytes might now and then look like an MPEG frame, and the case that expects "not audio"
// would fail at random.
std::string RandomBytes(size_t ASize) {
    std::mt19937 gen(7);
    std::string bytes(ASize, '\0');
    for (char& c : bytes)
        c = char(gen());
    return bytes;
}

// Where the audio begins after an ID3v2 tag at the start (0 without one).
qsizetype TagSize(const QByteArray& AFile) {
    // An ID3v2 header takes ten bytes; a shorter file cannot hold one, and reading bytes 5 to 9
    // below would run past its end.
    if (!AFile.startsWith("ID3") || AFile.size() < 10)
        return 0;
    // The cast to unsigned char comes first because a plain char may be signed: a byte of 0x80 or
    // more would turn negative and spoil the sum.
    const auto b = [&AFile](int i) { return qsizetype(static_cast<unsigned char>(AFile.at(i))); };
    // The size is kept in four bytes of seven bits each and leaves out the header, hence the 10.
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio begins at 267. Padding inside the
    // tag is part of the size. Flag 0x10 announces a footer of ten more bytes, which the size
    // leaves out too.
    return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((b(5) & 0x10) ? 10 : 0);
}

// The argument true asks TagLib for UTF-8; without it the text comes as Latin-1 and the Chinese
// titles would be lost.
QString Text(const TagLib::String& AText) {
    return QString::fromUtf8(AText.toCString(true));
}

// What TagLib reads back from a saved file.
struct TTagsRead {
    // Each member keeps its default when the file has nothing of the kind, so a test can tell
    // "absent" by a zero or an empty text. FrontCover and its MIME type are those of the last
    // front cover met; they say something certain only together with FrontCovers == 1.
    bool HasId3v2 = false;
    int Version = 0;
    QString Title, Artist, Album, Lyrics, Comment;
    int FrontCovers = 0;
    QByteArray FrontCover;
    QString FrontCoverMime;
    int OtherPictures = 0;
    QString Id3v1Title;
    int LengthMs = 0;
    QString SongHash; // the TXXX frame "song hash"
};

// Reads the file with TagLib on its own, apart from the code under test, so that a mistake in
// writing the tag is not hidden by the same mistake in reading it.
TTagsRead ReadTags(const QString& APath) {
    TTagsRead out;
    TagLib::MPEG::File file(QFile::encodeName(APath).constData());
    // Length and ID3v1 title are taken before the ID3v2 check, because the return below would
    // otherwise leave them out for a file that has no ID3v2 tag.
    if (file.audioProperties())
        out.LengthMs = file.audioProperties()->lengthInMilliseconds();
    if (file.hasID3v1Tag())
        out.Id3v1Title = Text(file.ID3v1Tag()->title());
    out.HasId3v2 = file.hasID3v2Tag();
    if (!out.HasId3v2)
        return out;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    out.Version = int(tag.header()->majorVersion());
    // Gives the first frame of this kind, or an empty text if there is none; front() must not be
    // called on an empty list.
    const auto first = [&tag](const char* AId) {
        const TagLib::ID3v2::FrameList frames = tag.frameList(AId);
        return frames.isEmpty() ? QString() : Text(frames.front()->toString());
    };
    out.Title = first("TIT2");
    out.Artist = first("TPE1");
    out.Album = first("TALB");
    out.Comment = Text(tag.comment());
    for (TagLib::ID3v2::Frame* frame : tag.frameList("TXXX")) {
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        // The base class's field list holds the description first and the value after it, which is
        // why two fields are required before fields[1] is read. A frame of another class makes the
        // cast null and ends up with an empty list.
        const TagLib::StringList fields = text ? text->TextIdentificationFrame::fieldList() : TagLib::StringList();
        // The description has to match letter for letter here. SavedSongHash takes it in capitals
        // as well, so this check is the stricter one and pins down how the frame is written.
        if (fields.size() >= 2 && Text(fields[0]) == QStringLiteral("song hash"))
            out.SongHash = Text(fields[1]);
    }
    for (TagLib::ID3v2::Frame* frame : tag.frameList("USLT"))
        if (auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
            out.Lyrics = Text(lyrics->text());
    // Pictures are sorted by their type: front covers are counted and kept, others only counted.
    // Two front covers in a file thus show as FrontCovers == 2, where looking at the picture alone
    // would miss the second.
    for (TagLib::ID3v2::Frame* frame : tag.frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        if (picture->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            ++out.OtherPictures;
            continue;
        }
        ++out.FrontCovers;
        // The size is passed explicitly because picture data contains zero bytes. The array copies
        // the data within this statement, while the vector that picture() returned still exists.
        out.FrontCover = QByteArray(picture->picture().data(), int(picture->picture().size()));
        out.FrontCoverMime = Text(picture->mimeType());
    }
    return out;
}

// A song file as another program or an earlier run left it: AAudio, with an
// ID3v2 tag of this version (3 or 4) holding a title and these user-defined
// text frames (description, value) when AVersion is not 0.
void WriteSongFile(const QString& APath, const std::string& AAudio, int AVersion,
                   const std::vector<std::pair<std::string, std::string>>& AUserTexts = {}) {
    {
        // The inner block closes the file before TagLib opens the same path; otherwise part of the
        // audio could still sit in the QFile's buffer. Opening for writing also empties a file
        // left at this path by an earlier case.
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes(AAudio));
    }
    // Version 0 stops here and leaves the bare audio, as a song saved with tags off would look.
    if (AVersion == 0)
        return;
    TagLib::MPEG::File file(QFile::encodeName(APath).constData());
    // The argument true creates the tag, as the bare audio has none to return.
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    tag.setTitle("old");
    // The tag takes ownership of each frame it is given, so nothing is deleted here. The text is
    // stored as UTF-16 because ID3v2.3 knows no UTF-8.
    for (const auto& [description, value] : AUserTexts)
        tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            TagLib::String(description, TagLib::String::UTF8), TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)),
            TagLib::String::UTF16));
    // Only the ID3v2 tag is written, in the version asked for. A failed assertion leaves this
    // helper alone, not the test that called it; the test goes on with the file as it is.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                          AVersion == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3));
}

// Each test gets a fake service, a song store and a folder of its own, so request counts start at
// zero and no file is left from another test. Within a test with several cases they are shared:
// such tests empty the folder before each case and compare request counts with the count before
// the download.
class SongTagsTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The folder's name is not ASCII on
    // purpose of use in every path: saving, TagLib and the playlist file all have to cope with it.
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        SaveDir = Temp.filePath(QStringLiteral("自动保存目录"));
        ASSERT_TRUE(QDir().mkpath(SaveDir));
    }

    // The answer's members of a fully described song.
    TFakeSongs::TSongFields Fields(const std::string& AImg) const {
        // The title equals the default task's song name, but the singer differs from the task's,
        // so it is the artist that shows whether the answer or the list was used. The length of
        // 269 s is far from that of the short audio served; songs whose task lists no length are
        // expected to be saved all the same.
        TFakeSongs::TSongFields fields;
        fields.Title = "晴天";
        fields.Singer = "周杰伦";
        fields.Album = "叶惠美";
        fields.Img = AImg;
        fields.Lyrics = Lyrics;
        fields.TimeLengthMs = 269000;
        return fields;
    }

    // The song Hash with these answer members and this audio.
    void Serve(const TFakeSongs::TSongFields& AFields, const std::string& AAudio) {
        // Both calls replace what an earlier case set for this hash, so a loop can serve one
        // description after another under the same song.
        Songs.SetSongFields(Hash, AFields);
        Songs.SetAudioBytes(Hash, AAudio);
    }

    // A cover route of its own for each use: "/cover/c<n>".
    std::string Cover(TFakeSongs::TCover AKind) {
        // The counter goes up before use, so the first route is "c1", the next "c2". No two cases
        // share a cover address, and an answer for one can't stand in for another.
        return Songs.ServeCover("c" + std::to_string(++Covers), AKind);
    }

    // Listed length, tags and lyrics options stay at the defaults of TSongTask. Tests that call
    // this without setting them count on those defaults: tags are written, and no lyrics file
    // appears beside the song.
    TSongTask Task(const QString& AName = QStringLiteral("晴天")) const {
        TSongTask task;
        task.Index = 1;
        task.SongName = AName;
        task.Singer = QStringLiteral("列表里的歌手");
        task.Hash = Q(Hash);
        task.FileName = AName + QStringLiteral(".mp3");
        task.SaveDir = SaveDir;
        return task;
    }

    // Builds a new client for each download, so no state of the client passes from one case to the
    // next. The call returns the outcome itself; no run or event is involved.
    TSongOutcome Download(const TSongTask& ATask) const {
        TClient client;
        client.Service = FakeServiceConfig(Svc.BaseUrl());
        return DownloadSongWith(client, ATask);
    }

    QString SavedPath(const QString& AFileName) const { return SaveDir + QLatin1Char('/') + AFileName; }
    // Hidden entries and folders are included, so a temporary file left behind shows up even if
    // its name begins with a dot. The list is sorted by name, which lets tests compare it with a
    // fixed list.
    QStringList SavedFiles() const {
        return QDir(SaveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Removes files only; a folder made inside the save folder would stay.
    void EmptySaveDir() {
        for (const QString& name : SavedFiles())
            QFile::remove(SavedPath(name));
    }

    // The order of these members counts: Songs is built on Svc, so Svc must be declared first. It
    // is then also destroyed after Songs.
    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Temp;
    QString SaveDir;
    int Covers = 0;
};

// Runs one download for each kind of cover and one for an answer without details, then checks the
// saved file twice over: its tags through TagLib and its audio byte for byte.
TEST_F(SongTagsTest, SavedSongCarriesTheAnswersTagsCoverAndLyricsBeforeItsAudio) {
    const std::string audio = TFakeSongs::SilenceMp3();
    const struct {
        const char* Name;
        TFakeSongs::TCover Cover;
        bool Described; // the answer names title, singer, album and lyrics
        std::string CoverFile;
        QString Mime;
    } cases[] = {
        {"JPEG cover", TFakeSongs::TCover::Jpeg, true, "cover.jpg", QStringLiteral("image/jpeg")},
        {"PNG cover", TFakeSongs::TCover::Png, true, "cover.png", QStringLiteral("image/png")},
        // The picture's own bytes decide, not the label.
        {"JPEG labelled as bytes", TFakeSongs::TCover::JpegAsBytes, true, "cover.jpg",
         QStringLiteral("image/jpeg")},
        {"answer without names, lyrics or cover", TFakeSongs::TCover::Jpeg, false, "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        // Left as constructed for the last case, so the answer gives no title, singer, album,
        // lyrics or cover and the task's own texts have to fill in.
        TFakeSongs::TSongFields fields;
        if (c.Described)
            fields = Fields(Cover(c.Cover));
        Serve(fields, audio);

        const TSongOutcome outcome = Download(Task());

        ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        // The complete list, not just the song's presence: a leftover temporary file or a lyrics
        // file nobody asked for would fail here.
        EXPECT_EQ(SavedFiles(), QStringList{QStringLiteral("晴天.mp3")});
        const QString path = SavedPath(QStringLiteral("晴天.mp3"));
        const TTagsRead tags = ReadTags(path);
        ASSERT_TRUE(tags.HasId3v2);
        EXPECT_EQ(tags.Version, 3);
        if (c.Described) {
            EXPECT_EQ(tags.Title, QStringLiteral("晴天"));
            EXPECT_EQ(tags.Artist, QStringLiteral("周杰伦"));
            EXPECT_EQ(tags.Album, QStringLiteral("叶惠美"));
            EXPECT_EQ(tags.Lyrics, Q(Lyrics));
            EXPECT_EQ(tags.FrontCovers, 1);
            EXPECT_EQ(tags.FrontCover, Bytes(TFakeSongs::DataFile(c.CoverFile)));
            EXPECT_EQ(tags.FrontCoverMime, c.Mime);
        } else {
            // The list's name and singer stand in.
            EXPECT_EQ(tags.Title, QStringLiteral("晴天"));
            EXPECT_EQ(tags.Artist, QStringLiteral("列表里的歌手"));
            EXPECT_EQ(tags.Album, QString());
            EXPECT_EQ(tags.Lyrics, QString());
            EXPECT_EQ(tags.FrontCovers, 0);
        }
        // The song's hash, by which a later run knows the file.
        EXPECT_EQ(tags.SongHash, Q(Hash));
        // The same frame read by the code that later runs use. Together with the line above it
        // ties writer and reader to one format.
        EXPECT_EQ(SavedSongHash(path), Q(Hash));
        // The audio follows the tag untouched.
        const QByteArray saved = ReadAll(path);
        // Everything after the tag is compared, so a byte lost or added between tag and audio
        // fails even if players would skip over it.
        EXPECT_EQ(saved.mid(TagSize(saved)), Bytes(audio));
        // The length of the silent clip in milliseconds. It shows that TagLib still finds the
        // audio behind the new tag and measures it whole.
        EXPECT_EQ(tags.LengthMs, 5016);
    }
}

// The cover is an extra: when it fails, the song still counts as saved and keeps its other tags.
TEST_F(SongTagsTest, ACoverThatCannotBeHadLeavesTheSongSavedWithoutOne) {
    const struct {
        const char* Name;
        TFakeSongs::TCover Cover;
    } cases[] = {
        {"404", TFakeSongs::TCover::NotFound},
        {"an HTML page labelled image/jpeg", TFakeSongs::TCover::HtmlAsJpeg},
        {"announced over 5 MiB", TFakeSongs::TCover::AnnouncedTooLarge},
        {"over 5 MiB without a length", TFakeSongs::TCover::TooLargeChunked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        Serve(Fields(Cover(c.Cover)), TFakeSongs::SilenceMp3());
        // The counter runs on over the cases, so it is read before each download. Exactly one more
        // request means that the cover was asked for and that its failure did not lead to a second
        // try.
        const int asked = Songs.CoverRequests();

        const TSongOutcome outcome = Download(Task());

        EXPECT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        EXPECT_EQ(Songs.CoverRequests(), asked + 1);
        const TTagsRead tags = ReadTags(SavedPath(QStringLiteral("晴天.mp3")));
        EXPECT_EQ(tags.Title, QStringLiteral("晴天"));
        EXPECT_EQ(tags.Lyrics, Q(Lyrics));
        EXPECT_EQ(tags.FrontCovers, 0);
    }
}

// Calls FetchCover directly, because a song's outcome does not tell why its cover is missing. The
// same client goes through all the failures and then fetches a good cover, so a refused answer
// must not leave it unusable.
TEST_F(SongTagsTest, CoversAreSmallJpegOrPngPicturesFromTheWeb) {
    // Has to live as long as the cases are used, since its address stands among them.
    TRefusedPort refused;
    const struct {
        const char* Name;
        std::string Url;
        // Empty where the wording is not fixed. Every text starts with the empty one, so such a
        // case is checked only for giving a reason at all.
        QString Why; // how the reason begins
    } cases[] = {
        {"404", Cover(TFakeSongs::TCover::NotFound), QStringLiteral("HTTP 404")},
        {"HTML page", Cover(TFakeSongs::TCover::NotImage), QStringLiteral("不是 JPEG 或 PNG 图片")},
        {"HTML labelled image/jpeg", Cover(TFakeSongs::TCover::HtmlAsJpeg),
         QStringLiteral("不是 JPEG 或 PNG 图片")},
        {"over 5 MiB", Cover(TFakeSongs::TCover::TooLarge), QStringLiteral("回应超过 5 MB")},
        {"over 5 MiB without a length", Cover(TFakeSongs::TCover::TooLargeChunked),
         QStringLiteral("回应超过 5 MB")},
        // Refused when the headers come: the body that would follow is never
        // waited for (it never comes).
        {"announced over 5 MiB", Cover(TFakeSongs::TCover::AnnouncedTooLarge),
         QStringLiteral("回应超过 5 MB")},
        {"file address", "file:///etc/passwd", QStringLiteral("封面地址不是网址")},
        {"nothing listens", refused.Url(QStringLiteral("/c.jpg")).toStdString(), QString()},
    };
    TNetHTTPClient http;
    // A wait for a body that never comes would end here, with another reason.
    http.SetResponseTimeout(ScaledMs(5000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCoverPicture cover;
        QString why;
        EXPECT_FALSE(FetchCover(http, Q(c.Url), cover, why));
        EXPECT_TRUE(why.startsWith(c.Why)) << why.toStdString();
        EXPECT_FALSE(why.isEmpty());
        // A failed fetch must hand over no bytes, not even those received before the limit was
        // passed, or a caller could put half a picture into the tag.
        EXPECT_TRUE(cover.Bytes.isEmpty());
    }
    TCoverPicture cover;
    QString why;
    ASSERT_TRUE(FetchCover(http, Q(Cover(TFakeSongs::TCover::Png)), cover, why)) << why.toStdString();
    EXPECT_EQ(cover.Bytes, Bytes(TFakeSongs::DataFile("cover.png")));
    EXPECT_EQ(cover.MimeType, QStringLiteral("image/png"));
}

// Our frames replace the file's own of the same kind; the rest of its tags
// stays: other frames, other pictures, its ID3v1 tag.
TEST_F(SongTagsTest, TheFilesOwnTagsStayUnlessOursReplaceThem) {
    const std::string audio = TFakeSongs::SilenceMp3();
    const struct {
        const char* Name;
        // The two sizes make the new tag once larger and once much smaller than the old one, so
        // the audio has to move in either direction. 1536 * 1024 is 1,572,864 bytes.
        int OldCoverBytes;
    } cases[] = {
        {"a small tag of its own (ours is larger)", 2000},
        {"a front cover of 1.5 MiB of its own (ours is far smaller)", 1536 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        // The file as served: ID3v2.4 with a title, a comment, a back and a
        // front cover, and an ID3v1 tag at the end.
        const QString source = Temp.filePath(QStringLiteral("source.mp3"));
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Bytes(audio));
        }
        {
            TagLib::MPEG::File file(QFile::encodeName(source).constData());
            TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
            tag.setTitle(TagLib::String("旧标题", TagLib::String::UTF8));
            tag.setComment(TagLib::String("留着的注释", TagLib::String::UTF8));
            for (const auto type : {TagLib::ID3v2::AttachedPictureFrame::BackCover,
                                    TagLib::ID3v2::AttachedPictureFrame::FrontCover}) {
                // Made with new and never deleted here: addFrame below passes it to the tag, which
                // frees it.
                auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
                picture->setType(type);
                picture->setMimeType("image/jpeg");
                std::string bytes = TFakeSongs::DataFile("cover.jpg");
                // Only the front cover is brought to the wanted size, cut or filled up with 0x11.
                // The back cover stays the plain JPEG. What counts is how much room the tag takes,
                // not whether the picture can be shown.
                if (type == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
                    bytes.resize(size_t(c.OldCoverBytes), '\x11');
                picture->setPicture(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
                tag.addFrame(picture);
            }
            // The ID3v1 title differs from the ID3v2 one, and DoNotDuplicate keeps TagLib from
            // copying values between the two tags. Without that, the check on the old ID3v1 title
            // could not tell whose text it sees.
            file.ID3v1Tag(true)->setTitle("old v1 title");
            ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                                  TagLib::File::DoNotDuplicate));
        }
        // Read only after the block above has closed the file, so these are the finished bytes
        // that the service will send.
        const QByteArray served = ReadAll(source);
        // The new cover is a PNG while the old ones are JPEG, so the picture found later can only
        // be the new one.
        Serve(Fields(Cover(TFakeSongs::TCover::Png)), served.toStdString());

        const TSongOutcome outcome = Download(Task());

        ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        const QString path = SavedPath(QStringLiteral("晴天.mp3"));
        const TTagsRead tags = ReadTags(path);
        // Served as ID3v2.4 and expected as 2.3: the old frames that stay have to be carried over
        // into the other version.
        EXPECT_EQ(tags.Version, 3);
        EXPECT_EQ(tags.Title, QStringLiteral("晴天"));
        EXPECT_EQ(tags.Comment, QStringLiteral("留着的注释"));
        // One front cover, not two: the file's own was replaced and not joined by ours. The other
        // picture counted below is the back cover that was to stay.
        EXPECT_EQ(tags.FrontCovers, 1);
        EXPECT_EQ(tags.FrontCover, Bytes(TFakeSongs::DataFile("cover.png")));
        EXPECT_EQ(tags.OtherPictures, 1);
        EXPECT_EQ(tags.Id3v1Title, QStringLiteral("old v1 title"));
        EXPECT_EQ(tags.LengthMs, 5016);
        // Audio and ID3v1 tag after the new tag, as they came.
        const QByteArray saved = ReadAll(path);
        // Each side skips its own tag, as the two differ in size. What remains is the audio and,
        // at the very end, the ID3v1 tag.
        EXPECT_EQ(saved.mid(TagSize(saved)), served.mid(TagSize(served)));
    }
}

// Whether audio is a preview depends on two things, its share of the listed length and that length
// itself, and the cases stand close on both sides of each. A change to either bound in the checked
// code should be tried against this table.
TEST_F(SongTagsTest, AudioFarShorterThanTheListedLengthIsAPreviewAndIsNotSaved) {
    const struct {
        const char* Name;
        std::string Audio;
        int ListedMs;
        TSongEnd End;
    } cases[] = {
        {"5 s of a song listed at 200 s", TFakeSongs::SilenceMp3(1), 200000, TSongEnd::Preview},
        {"65.2 s of a song listed at 100 s", TFakeSongs::SilenceMp3(13), 100000, TSongEnd::Preview},
        {"70.2 s of a song listed at 100 s", TFakeSongs::SilenceMp3(14), 100000, TSongEnd::Saved},
        {"5 s of a song listed at 90 s", TFakeSongs::SilenceMp3(1), 90000, TSongEnd::Preview},
        {"5 s of a song listed at 60 s", TFakeSongs::SilenceMp3(1), 60000, TSongEnd::Saved},
        {"5 s, no listed length", TFakeSongs::SilenceMp3(1), 0, TSongEnd::Saved},
        // No MPEG audio: no song at all, whatever its length.
        {"random bytes of a song listed at 200 s", RandomBytes(300000), 200000, TSongEnd::NotAudio},
    };
    // Run with tags on and off, because the length is to be judged by the audio and not as a side
    // effect of writing the tag.
    for (const bool writeTags : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (writeTags ? ", tags on" : ", tags off"));
            EmptySaveDir();
            Serve(Fields(Cover(TFakeSongs::TCover::Jpeg)), c.Audio);
            TSongTask task = Task();
            task.ListedMs = c.ListedMs;
            task.WriteTags = writeTags;
            // Lyrics are asked for in each case, so that a refused song would show a stray lyrics
            // file if that were written before the audio was judged.
            task.SaveLyrics = true;

            const TSongOutcome outcome = Download(task);

            EXPECT_EQ(outcome.End, c.End) << outcome.Reason.toStdString();
            if (c.End == TSongEnd::NotAudio) {
                // Random bytes get a reason of their own; they are not called a preview although
                // the listed length of 200 s would allow it.
                EXPECT_TRUE(outcome.Reason.startsWith(QStringLiteral("收到的不是音频"))) << outcome.Reason.toStdString();
                EXPECT_EQ(SavedFiles(), QStringList());
            } else if (c.End == TSongEnd::Preview) {
                // A preview does not count as a passing trouble, which fits the run's test below,
                // where it is asked for only once.
                EXPECT_FALSE(outcome.Passing());
                EXPECT_TRUE(outcome.Reason.contains(QStringLiteral("试听"))) << outcome.Reason.toStdString();
                // Neither the song nor its lyrics nor a temporary file.
                EXPECT_EQ(SavedFiles(), QStringList());
            } else {
                EXPECT_EQ(SavedFiles(),
                          (QStringList{QStringLiteral("晴天.lrc"), QStringLiteral("晴天.mp3")}));
                const QByteArray saved = ReadAll(SavedPath(QStringLiteral("晴天.mp3")));
                // With tags off TagSize gives 0, so the same line then compares the whole file
                // with the served audio.
                EXPECT_EQ(saved.mid(TagSize(saved)), Bytes(c.Audio));
            }
        }
    }
}

TEST_F(SongTagsTest, TheLyricsFileHoldsTheAnswersLyricsBesideTheSong) {
    const struct {
        const char* Name;
        bool SaveLyrics;
        bool WriteTags;
        bool AnswerHasLyrics;
        bool Expected;
    } cases[] = {
        {"asked, with tags", true, true, true, true},
        {"asked, without tags", true, false, true, true},
        {"not asked", false, true, true, false},
        {"asked, but the answer has none", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        // No cover is named, as these cases are about the lyrics alone.
        TFakeSongs::TSongFields fields = Fields(std::string());
        if (!c.AnswerHasLyrics)
            fields.Lyrics.clear();
        Serve(fields, TFakeSongs::SilenceMp3());
        // The song's name contains " - " here, so the lyrics file is seen to take the whole file
        // name and to change only the ending from .mp3 to .lrc.
        TSongTask task = Task(QStringLiteral("晴天 - 周杰伦"));
        task.SaveLyrics = c.SaveLyrics;
        task.WriteTags = c.WriteTags;

        const TSongOutcome outcome = Download(task);

        // Saved in all four cases: lyrics that are wanted but not in the answer do not make the
        // song fail.
        ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
        const QString lrc = SavedPath(QStringLiteral("晴天 - 周杰伦.lrc"));
        EXPECT_EQ(QFile::exists(lrc), c.Expected);
        if (c.Expected) {
            // Byte for byte, so the CR LF line ends stay and no byte order mark is put in front.
            EXPECT_EQ(ReadAll(lrc), Bytes(Lyrics));
        }
    }
}

// A cover is of use only inside the tag. With tags off it must not even be requested, though the
// answer names one that could be had.
TEST_F(SongTagsTest, WithoutTagsTheFileIsTheServedAudioAndNoCoverIsAskedFor) {
    const std::string audio = TFakeSongs::SilenceMp3(2);
    Serve(Fields(Cover(TFakeSongs::TCover::Jpeg)), audio);
    TSongTask task = Task();
    task.WriteTags = false;

    const TSongOutcome outcome = Download(task);

    ASSERT_EQ(outcome.End, TSongEnd::Saved) << outcome.Reason.toStdString();
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("晴天.mp3"))), Bytes(audio));
    EXPECT_EQ(Songs.CoverRequests(), 0);
}

// The run hands its options and each row's listed length to the songs.
TEST_F(SongTagsTest, ARunsOptionsAndListedLengthsReachItsSongs) {
    const std::string shortHash = "11111111111111111111111111111111";
    const std::string wholeHash = "22222222222222222222222222222222";
    const std::string audio = TFakeSongs::SilenceMp3();
    for (const std::string& hash : {shortHash, wholeHash}) {
        Songs.SetSongFields(hash, Fields(Cover(TFakeSongs::TCover::Jpeg)));
        Songs.SetAudioBytes(hash, audio);
    }
    const QList<TRunSong> list = {{QStringLiteral("试听"), QStringLiteral("甲"), Q(shortHash), 240000},
                                  {QStringLiteral("整首"), QStringLiteral("乙"), Q(wholeHash), 5000}};
    TRunOptions options;
    options.SaveDir = SaveDir;
    options.WriteTags = false;
    options.SaveLyrics = true;
    options.Service = FakeServiceConfig(Svc.BaseUrl());
    TRunEnd end;
    // Declared after the event receiver and before the run, so the run goes first, then the group,
    // and the receiver outlives both.
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, end.Events());
        ASSERT_TRUE(run.Add({0, 1}));
        // Waited for inside the block, as the run has to exist until it has finished; its
        // destructor comes at the closing brace.
        EXPECT_TRUE(end.Wait());
    }
    group.Cancel(true);
    const QStringList reasons = end.FailedReasons();

    // Lyrics file and untagged audio for the whole song, nothing at all for the preview: the
    // options reached the one and the listed length stopped the other.
    EXPECT_EQ(SavedFiles(), (QStringList{QStringLiteral("整首.lrc"), QStringLiteral("整首.mp3")}));
    EXPECT_EQ(ReadAll(SavedPath(QStringLiteral("整首.mp3"))), Bytes(audio));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("试听"))) << reasons[0].toStdString();
    // A preview is not tried again.
    EXPECT_EQ(Songs.AudioRequests(shortHash), 1);
}

// The next song's address asked ahead brings its cover with it, while the
// running song's audio is held: that song sends no cover request after its
// audio, and its file carries the cover all the same.
TEST_F(SongTagsTest, TheCoverOfASongAskedAheadComesWithItsAddress) {
    const std::string first = "11111111111111111111111111111111";
    const std::string second = "22222222222222222222222222222222";
    const std::string audio = TFakeSongs::SilenceMp3();
    for (const std::string& hash : {first, second}) {
        Songs.SetSongFields(hash, Fields(Cover(TFakeSongs::TCover::Jpeg)));
        Songs.SetAudioBytes(hash, audio);
    }
    const QList<TRunSong> list = {{QStringLiteral("一"), QStringLiteral("甲"), Q(first), 5000},
                                  {QStringLiteral("二"), QStringLiteral("乙"), Q(second), 5000}};
    TRunOptions options;
    options.SaveDir = SaveDir;
    // One song at a time, so the second cannot simply be running beside the first; a request for
    // it during the hold must be one made ahead.
    options.MaxJobs = 1;
    options.Service = FakeServiceConfig(Svc.BaseUrl());
    // Shortened to 100 ms so that the request ahead comes soon after the first song's audio is
    // held.
    options.Service.Timings.AheadAfter = std::chrono::milliseconds(100);
    TRunEnd end;
    // Must come before the run starts; otherwise the first song could be through before there is
    // anything to observe.
    Songs.HoldAudio(true);
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, end.Events());
        ASSERT_TRUE(run.Add({0, 1}));
        // The first song's audio is held: its own cover has not been asked
        // for, the second's has.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Songs.DataRequests(second) == 1 && Songs.CoverRequests() == 1; },
                                    ScaledMs(30000)));
        EXPECT_EQ(Songs.Inside(), 1);
        // Without this the first song never ends and the wait below would run out.
        Songs.HoldAudio(false);
        EXPECT_TRUE(end.Wait());
    }
    group.Cancel(true);
    EXPECT_EQ(end.Summary().Saved, 2);
    // Two covers for two songs, and one address request for the second: what was fetched ahead is
    // used and not asked for again.
    EXPECT_EQ(Songs.CoverRequests(), 2);
    EXPECT_EQ(Songs.DataRequests(second), 1);
    for (const QString& name : {QStringLiteral("一.mp3"), QStringLiteral("二.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        const TTagsRead tags = ReadTags(SavedPath(name));
        // Both files are checked, as the first got its cover in the usual way and the second got
        // it ahead; the result has to be the same.
        EXPECT_EQ(tags.FrontCovers, 1);
        EXPECT_EQ(tags.FrontCover, Bytes(TFakeSongs::DataFile("cover.jpg")));
    }
}

// A saved song's hash is read from the tag at its start alone, whatever else
// the file holds; anything without the frame holds none.
TEST_F(SongTagsTest, ASavedSongsHashIsReadFromItsTag) {
    const std::string audio = MpegFrames(2000, 3);
    const struct {
        const char* Name;
        int Version; // 0: no tag
        std::vector<std::pair<std::string, std::string>> UserTexts;
        QString Hash;
    } cases[] = {
        {"the frame in an ID3v2.3 tag", 3, {{"song hash", "0123abcd"}}, QStringLiteral("0123abcd")},
        {"its description in capitals, in an ID3v2.4 tag, with blanks around", 4, {{"SONG HASH", " 0123ABCD "}},
         QStringLiteral("0123ABCD")},
        {"among other user texts", 3, {{"replaygain_track_gain", "-6 dB"}, {"Song Hash", "h2"}}, QStringLiteral("h2")},
        {"other user texts only", 3, {{"song hashes", "x"}, {"hash", "y"}}, QString()},
        {"a tag without it", 3, {}, QString()},
        {"no tag", 0, {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = SavedPath(QStringLiteral("song.mp3"));
        // The same path each time; the helper empties the file first, so no tag of the case before
        // is left.
        WriteSongFile(path, audio, c.Version, c.UserTexts);
        EXPECT_EQ(SavedSongHash(path), c.Hash);
    }
    // Not a song at all, nothing, a folder.
    const QString text = SavedPath(QStringLiteral("text.mp3"));
    // Begins with the three letters of a tag but has no proper header after them, so a reader that
    // trusts the letters alone would be misled.
    WriteSongFile(text, "ID3 is not enough", 0);
    EXPECT_EQ(SavedSongHash(text), QString());
    EXPECT_EQ(SavedSongHash(SavedPath(QStringLiteral("missing.mp3"))), QString());
    // A folder can bear a song's name; it cannot be read as a file and has to give no hash, like
    // the missing file above.
    ASSERT_TRUE(QDir(SaveDir).mkdir(QStringLiteral("folder.mp3")));
    EXPECT_EQ(SavedSongHash(SavedPath(QStringLiteral("folder.mp3"))), QString());
}

// A run tells a song's file by the hash it carries: "跳过已下载的歌曲" skips a
// file holding the song's hash or none, and a file holding another song's hash
// is never replaced: the song takes its next free name, which the run reports.
TEST_F(SongTagsTest, ARunKnowsSongsByTheHashTheirFilesCarry) {
    enum TKind {
        TheSong,  // this song's hash, in other letters' case
        Other,    // another song's hash
        NoHash,   // a tag without the frame (an older version's, another program's)
        Untagged, // the audio alone (saved with tags off)
    };
    struct TFile {
        const char* Name;
        TKind Kind;
    };
    const struct {
        const char* Name;
        std::vector<TFile> Files;
        bool Skip;
        bool Tags;
        const char* Saved; // the song's file name in the end
        // Skipped songs still end in the state Saved; this flag is what tells them from those
        // fetched.
        bool Existing;     // skipped: no request
        // Together with Existing it settles the number of files in the end: only a song neither
        // skipped nor replaced adds one.
        bool Replaced;     // the file at Saved was there before and is the song's now
        std::vector<const char*> Messages;
    } cases[] = {
        {"same hash, skipping", {{"晴天.mp3", TheSong}}, true, true, "晴天.mp3", true, false, {}},
        {"same hash, not skipping", {{"晴天.mp3", TheSong}}, false, true, "晴天.mp3", false, true, {}},
        {"other hash, skipping",
         {{"晴天.mp3", Other}},
         true,
         true,
         "晴天 - 甲.mp3",
         false,
         false,
         {"「晴天.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲.mp3」"}},
        {"other hash, not skipping",
         {{"晴天.mp3", Other}},
         false,
         true,
         "晴天 - 甲.mp3",
         false,
         false,
         {"「晴天.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲.mp3」"}},
        {"other hashes on the next name too",
         {{"晴天.mp3", Other}, {"晴天 - 甲.mp3", Other}},
         false,
         true,
         "晴天 - 甲 (2).mp3",
         false,
         false,
         {"「晴天.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲.mp3」",
          "「晴天 - 甲.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲 (2).mp3」"}},
        // Moved on, the song finds its own file of an earlier run.
        {"other hash, then the song's own file",
         {{"晴天.mp3", Other}, {"晴天 - 甲.mp3", TheSong}},
         true,
         true,
         "晴天 - 甲.mp3",
         true,
         false,
         {"「晴天.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲.mp3」"}},
        {"no hash, skipping", {{"晴天.mp3", NoHash}}, true, true, "晴天.mp3", true, false, {}},
        {"no hash, not skipping", {{"晴天.mp3", NoHash}}, false, true, "晴天.mp3", false, true, {}},
        {"saved with tags off, skipping", {{"晴天.mp3", Untagged}}, true, false, "晴天.mp3", true, false, {}},
        {"tags off: other hash, not skipping",
         {{"晴天.mp3", Other}},
         false,
         false,
         "晴天 - 甲.mp3",
         false,
         false,
         {"「晴天.mp3」是另一首歌的文件，不会被替换；「晴天」改存为「晴天 - 甲.mp3」"}},
    };
    const std::string audio = MpegFrames(3000, 5);
    Songs.SetAudioBytes(Hash, audio);
    // The listed length is 0, so the short audio is not taken for a preview.
    const QList<TRunSong> list = {{QStringLiteral("晴天"), QStringLiteral("甲"), Q(Hash), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EmptySaveDir();
        std::map<QString, QByteArray> before;
        // Starts anew for each case and goes up per file, so the files are made with seeds 11, 12
        // and so on. The served audio is made with seed 5, so an overwritten file can be told from
        // an untouched one.
        uint32_t seed = 10;
        for (const TFile& f : c.Files) {
            const std::string bytes = MpegFrames(1000, ++seed);
            const QString path = SavedPath(QString::fromUtf8(f.Name));
            switch (f.Kind) {
            case TheSong:
                // Written in small letters while the run knows the hash in capitals; the two have
                // to be taken as equal.
                WriteSongFile(path, bytes, 3, {{"song hash", QString::fromStdString(Hash).toLower().toStdString()}});
                break;
            case Other:
                WriteSongFile(path, bytes, 3, {{"song hash", "FEDCBA9876543210FEDCBA9876543210"}});
                break;
            case NoHash:
                WriteSongFile(path, bytes, 4);
                break;
            case Untagged:
                WriteSongFile(path, bytes, 0);
                break;
            }
            // Taken after the tags are written, as the whole file with its tag must be unchanged
            // later.
            before[path] = ReadAll(path);
        }
        TRunOptions options;
        options.SaveDir = SaveDir;
        options.SkipExisting = c.Skip;
        options.WriteTags = c.Tags;
        options.Service = FakeServiceConfig(Svc.BaseUrl());
        // Guards the status, the messages and the flag, since the run may report from other
        // threads than the one waiting here. These variables are caught by reference and so are
        // declared before the group and the run.
        std::mutex lock;
        bool finished = false;
        TSongStatus last;
        QStringList messages;
        TRunEvents events;
        events.SongChanged = [&](const TSongStatus& AStatus) {
            std::lock_guard<std::mutex> guard(lock);
            last = AStatus;
        };
        events.Message = [&](const QString& AText) {
            std::lock_guard<std::mutex> guard(lock);
            messages << AText;
        };
        events.Finished = [&](const TRunSummary&) {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        };
        // The requests of earlier cases are in the counter already, so only the difference belongs
        // to this case.
        const int asked = Songs.AudioRequests(Hash);
        TQJobGroup group;
        QString runName;
        {
            TDownloadRun run(list, options, group, events);
            ASSERT_TRUE(run.Add({0}));
            // The lock is taken only for each look at the flag. Held for the whole wait, it would
            // block the very event that sets it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> guard(lock);
                    return finished;
                },
                ScaledMs(60000)));
            // Asked while the run still exists; after the block only this copy is left to compare
            // with the name in the last status.
            runName = run.FileName(0);
        }
        // The checks below read the reported values without the lock, so they have to stay after
        // the end of the run and this call.
        group.Cancel(true);

        const QString saved = QString::fromUtf8(c.Saved);
        EXPECT_EQ(last.State, TSongState::Saved) << last.Reason.toStdString();
        EXPECT_EQ(last.Existing, c.Existing);
        EXPECT_EQ(last.FileName, saved);
        EXPECT_EQ(runName, saved);
        QStringList expected;
        for (const char* m : c.Messages)
            expected << QString::fromUtf8(m);
        EXPECT_EQ(messages, expected);
        // A skipped song must not touch the service's audio at all; a fetched one asks for it
        // once, even if its file name had to change on the way.
        EXPECT_EQ(Songs.AudioRequests(Hash) - asked, c.Existing ? 0 : 1);
        // Every other file as it was; the song's own is the served audio.
        const QString path = SavedPath(saved);
        for (const auto& [file, bytes] : before) {
            // The song's own path may hold new bytes if it was fetched, but only where the case
            // says that it replaces a file. Any other file has to be the same to the last byte.
            if (file == path && !c.Existing) {
                EXPECT_TRUE(c.Replaced) << file.toStdString();
                continue;
            }
            EXPECT_EQ(ReadAll(file), bytes) << file.toStdString();
        }
        if (!c.Existing) {
            // Checked from the other side as well: a case marked Replaced fails if the song went
            // to a name that was free before.
            EXPECT_EQ(before.count(path) == 1, c.Replaced);
            const QByteArray bytes = ReadAll(path);
            EXPECT_EQ(c.Tags ? bytes.mid(TagSize(bytes)) : bytes, Bytes(audio));
            // With tags off the file carries no hash, so a later run would meet it as a file
            // without one.
            EXPECT_EQ(SavedSongHash(path), c.Tags ? Q(Hash) : QString());
        }
        // One file more only if the song took a new name: a foreign file at the plain name gives 1
        // + 1 = 2, a replaced or skipped one stays at 1. It also shows up leftovers that the loop
        // over the old files cannot see.
        EXPECT_EQ(SavedFiles().size(), int(c.Files.size()) + (c.Existing || c.Replaced ? 0 : 1));
    }
}

// At the end of a run the playlist's file lists, in list order, every row
// whose file is in the save folder and holds its song's hash or none (saved
// with tags off), saved in this run or before; a failed song, a missing file
// and a file of another song are left out.
TEST_F(SongTagsTest, ARunEndsWithThePlaylistFileOfTheSongsInTheFolder) {
    const std::string failing = "FA11FA11FA11FA11FA11FA11FA11FA11";
    const std::string hashed = "5EC0DD5EC0DD5EC0DD5EC0DD5EC0DD00";
    const std::string earlier = "0DD0DD0DD0DD0DD0DD0DD0DD0DD0DD00";
    const std::string other = "07E807E807E807E807E807E807E807E8";
    const std::string untagged = "77A977A977A977A977A977A977A977A9";
    // The two songs to be saved get different audio; the failing one answers with status 404, so
    // it leaves no file to list.
    Songs.SetAudioBytes(Hash, MpegFrames(2000, 1));
    Songs.SetAudioBytes(hashed, MpegFrames(2000, 2));
    Songs.SetAudio(failing, TFakeSongs::TAudio::Status404);
    // Files of earlier runs: this song's, another song's at a listed song's
    // name, one saved with tags off.
    WriteSongFile(SavedPath(QStringLiteral("旧歌.mp3")), MpegFrames(1000, 3), 3, {{"song hash", earlier}});
    WriteSongFile(SavedPath(QStringLiteral("别人.mp3")), MpegFrames(1000, 4), 3, {{"song hash", other}});
    WriteSongFile(SavedPath(QStringLiteral("无标签.mp3")), MpegFrames(1000, 5), 0);
    // The last row repeats the first and is not handed to the run, yet it is listed, as its file
    // is there with its hash. The row "别人" has a hash other than the one in the file of that name,
    // so it is left out.
    const QList<TRunSong> list = {
        {QStringLiteral("晴天"), QStringLiteral("甲\n乙"), Q(Hash), 2000},
        {QStringLiteral("失败"), QStringLiteral("丙"), Q(failing), 100000},
        {QStringLiteral("#一"), QString(), Q(hashed), 0},
        {QStringLiteral("旧歌"), QStringLiteral("丁"), Q(earlier), 61500},
        {QStringLiteral("别人"), QStringLiteral("戊"), QStringLiteral("ABCDABCDABCDABCDABCDABCDABCDABCD"), 1000},
        {QStringLiteral("无标签"), QStringLiteral("己"), Q(untagged), 2000},
        {QStringLiteral("晴天"), QStringLiteral("甲\n乙"), Q(Hash), 2000},
    };
    TRunOptions options;
    options.SaveDir = SaveDir;
    options.Service = FakeServiceConfig(Svc.BaseUrl());
    // The slash cannot stand in a file name; the expected name below has the full-width one in its
    // place.
    options.PlaylistName = QStringLiteral("我的/歌单");
    std::mutex lock;
    bool finished = false;
    QStringList atFinish;
    TRunEvents events;
    events.Finished = [&](const TRunSummary&) {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        // The folder is listed inside the event itself. Looking only after the wait could not show
        // whether the playlist file was there before or came just after.
        atFinish = SavedFiles(); // the file is there before the run says it ended
    };
    TQJobGroup group;
    {
        TDownloadRun run(list, options, group, events);
        // Only the first three rows are run, while the playlist is to cover the whole list.
        ASSERT_TRUE(run.Add({0, 1, 2}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return finished;
            },
            ScaledMs(60000)));
    }
    group.Cancel(true);

    const QString name = QStringLiteral("我的／歌单.m3u8");
    EXPECT_TRUE(atFinish.contains(name)) << atFinish.join(QLatin1Char(' ')).toStdString();
    QFile file(SavedPath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lengths are whole seconds, rounded down: 61500 ms gives 61, and an unknown length of 0 gives
    // -1. The line break in the singer's name becomes a blank, as it would split the entry.
    // "#一.mp3" gets "./" in front because a line that begins with # is not read as a file. Without
    // a singer the title stands alone, with no dash.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("#EXTM3U\n"
                                                                "#EXTINF:2,甲 乙 - 晴天\n"
                                                                "晴天.mp3\n"
                                                                "#EXTINF:-1,#一\n"
                                                                "./#一.mp3\n"
                                                                "#EXTINF:61,丁 - 旧歌\n"
                                                                "旧歌.mp3\n"
                                                                "#EXTINF:2,己 - 无标签\n"
                                                                "无标签.mp3\n"
                                                                "#EXTINF:2,甲 乙 - 晴天\n"
                                                                "晴天.mp3\n"));
}

// The playlist file's name follows the rules of song file names.
TEST(PlaylistFileName, FollowsTheRulesOfSongFileNames) {
    EXPECT_EQ(PlaylistFileName(QStringLiteral("夜听")), QStringLiteral("夜听.m3u8"));
    // Characters that a file name may not hold are replaced by their full-width forms, so the name
    // still reads the same.
    EXPECT_EQ(PlaylistFileName(QStringLiteral("a:b?")), QStringLiteral("a：b？.m3u8"));
    // Blanks and dots alone leave nothing to name a file by, so a fixed name steps in.
    EXPECT_EQ(PlaylistFileName(QStringLiteral(" ..")), QStringLiteral("歌单.m3u8"));
    // CON is a device name on Windows and can't be used for a file there; the added underscore
    // makes it an ordinary name.
    EXPECT_EQ(PlaylistFileName(QStringLiteral("CON")), QStringLiteral("CON_.m3u8"));
    // 300 characters of three UTF-8 bytes each make 900 bytes, so the limit has to be met in bytes
    // and not in characters. The ending must survive the cut, and the last check makes sure that
    // not much more is cut than needed.
    const QString longName = PlaylistFileName(QString(300, QChar(0x6b4c)));
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".m3u8")));
    EXPECT_LE(longName.toUtf8().size(), KMaxFileNameUnits);
    EXPECT_GT(longName.size(), 70);
}

// A playlist file that cannot be put in place (a folder holds its name) is
// not written, and the reason is given; with nothing to list and no file of
// that name, none is made.
TEST_F(SongTagsTest, APlaylistFileThatCannotBeWrittenSaysWhy) {
    // A file without a tag holds no hash and so counts for its row; that leaves the folder made
    // below as the only reason for the failure.
    WriteSongFile(SavedPath(QStringLiteral("a.mp3")), MpegFrames(1000, 1), 0);
    const QList<TPlaylistRow> rows{{QStringLiteral("a.mp3"), QStringLiteral("a"), QString(), Q(Hash), 1000}};
    ASSERT_TRUE(QDir(SaveDir).mkdir(QStringLiteral("夜听.m3u8")));
    QString why;
    EXPECT_FALSE(SavePlaylistFile(SaveDir, QStringLiteral("夜听"), rows, why));
    EXPECT_FALSE(why.isEmpty());
    // The folder in the way is still a folder: the failed attempt must not have removed it to make
    // room.
    EXPECT_TRUE(QFileInfo(SavedPath(QStringLiteral("夜听.m3u8"))).isDir());

    why.clear();
    const QList<TPlaylistRow> missing{{QStringLiteral("b.mp3"), QStringLiteral("b"), QString(), Q(Hash), 1000}};
    // The row's file does not exist, so nothing is left to list. That counts as success, but no
    // empty playlist file is made.
    EXPECT_TRUE(SavePlaylistFile(SaveDir, QStringLiteral("空"), missing, why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(SavedPath(QStringLiteral("空.m3u8"))));
    // The same rows under a free name are written, which shows that the first attempt failed for
    // its name and not for its content.
    EXPECT_TRUE(SavePlaylistFile(SaveDir, QStringLiteral("有"), rows, why)) << why.toStdString();
    EXPECT_TRUE(QFileInfo::exists(SavedPath(QStringLiteral("有.m3u8"))));
}

} // namespace
