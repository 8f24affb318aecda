/*
 * Tags a received MP3 or FLAC file through TagLib, reads the song's hash and the bitrate back from
 * saved files, fetches covers and writes the text files beside songs. TagLib works here through
 * TDeviceStream, a wrapper over a QFile the caller has already opened; since its calls report no
 * errors, a failure is kept in a flag that has to be asked for after TagLib is done. The
 * constructor of TReceivedAudio settles the kind of audio once and keeps an MPEG or a FLAC file
 * open, or neither, and the length and the tagging follow from which one is there. Tags are
 * written in place, so a failure halfway leaves a changed file.
 */
#include "client/SongTags.h"

#include "client/AudioCheck.h"

#include "platform/Exceptions.h"
#include "platform/NetHttpClient.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/taglib.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <vector>

namespace {

// Names the encoding because TagLib::String takes plain bytes as Latin-1 by default, which would
// garble Chinese names.
TagLib::String TagText(const QString& AText) {
    return TagLib::String(AText.toUtf8().constData(), TagLib::String::UTF8);
}

// The types of TagLib's stream calls: TagLib 2 takes every position as
// offset_t and block sizes as size_t; TagLib 1 took long for seek, tell,
// length and truncate, and unsigned long for the rest.
#if TAGLIB_MAJOR_VERSION >= 2
using TStreamOffset = TagLib::offset_t;
using TStreamStart = TagLib::offset_t; // where insert and removeBlock begin
using TStreamSize = size_t;
#else
using TStreamOffset = long;
using TStreamStart = unsigned long;
using TStreamSize = unsigned long;
#endif

// TagLib's view of the received file: a QFile over the save file's open
// descriptor, which it never closes. TagLib's stream calls cannot fail, so a
// failed read, write or resize is remembered and asked for after the save.
class TDeviceStream : public TagLib::IOStream {
public:
    // Holds a reference, so the QFile has to outlive the stream.
    explicit TDeviceStream(QFile& AFile) : FFile(AFile) {}

    TagLib::FileName name() const override { return ""; }

    TagLib::ByteVector readBlock(TStreamSize ALength) override {
        // The block starts at the full length asked for and is cut to what was read: with 10 bytes
        // left, a request for 1024 gives 10. Reaching the end is no failure; a negative count is
        // one, and gives an empty block.
        TagLib::ByteVector out(static_cast<unsigned int>(ALength), '\0');
        const qint64 n = FFile.read(out.data(), qint64(ALength));
        if (n < 0)
            FFailed = true;
        out.resize(static_cast<unsigned int>(std::max<qint64>(n, 0)));
        return out;
    }

    void writeBlock(const TagLib::ByteVector& AData) override { Write(AData.data(), AData.size()); }

    // The bytes from AStart + AReplace on move to AStart + size of AData, in
    // pieces: a song is never held whole in memory.
    void insert(const TagLib::ByteVector& AData, TStreamStart AStart, TStreamSize AReplace) override {
        const qint64 start = qint64(AStart);
        // How far the tail moves: 300 bytes put in place of 100 give 200, so the tail goes from
        // start + 100 to start + 300. With 0 the new bytes fit exactly and nothing moves. The tail
        // has to move before the write, or longer data would overwrite its beginning.
        const qint64 grow = qint64(AData.size()) - qint64(AReplace);
        if (grow != 0)
            MoveTail(start + qint64(AReplace), grow);
        Seek(start);
        Write(AData.data(), AData.size());
    }

    void removeBlock(TStreamStart AStart, TStreamSize ALength) override {
        if (ALength == 0)
            return;
        // Closes the gap by moving the tail down: removing 5 bytes at 10 from a file of 100 moves
        // bytes 15 to 99 to position 10 and leaves 95 bytes.
        MoveTail(qint64(AStart) + qint64(ALength), -qint64(ALength));
        Seek(qint64(AStart));
    }

    // Holds for the received file, which is open for writing. The functions that open a saved file
    // read-only use the same stream but do not save through it.
    bool readOnly() const override { return false; }
    bool isOpen() const override { return FFile.isOpen(); }

    void seek(TStreamOffset AOffset, Position APosition) override {
        // The offset counts from the beginning unless the position says otherwise; from the end it
        // is usually negative: -128 in a file of 1000 bytes leads to 872.
        qint64 base = 0;
        if (APosition == Current)
            base = FFile.pos();
        else if (APosition == End)
            base = FFile.size();
        Seek(base + qint64(AOffset));
    }

    TStreamOffset tell() const override { return TStreamOffset(FFile.pos()); }
    TStreamOffset length() override { return TStreamOffset(FFile.size()); }

    void truncate(TStreamOffset ALength) override {
        if (!FFile.resize(qint64(ALength)))
            FFailed = true;
    }

    // Once set, the flag stays set for the stream's life, so one question after a whole series of
    // TagLib calls covers them all.
    bool Failed() const { return FFailed; }
    QString ErrorText() const { return FFile.errorString(); }

private:
    void Seek(qint64 APos) {
        // A position before the beginning becomes 0: 128 bytes back from the end of a 50-byte file
        // is its first byte, not an error.
        if (!FFile.seek(std::max<qint64>(APos, 0)))
            FFailed = true;
    }

    void Write(const char* AData, qint64 ALength) {
        // A write that stores fewer bytes than given counts as failed, as on a full disk.
        if (ALength > 0 && FFile.write(AData, ALength) != ALength)
            FFailed = true;
    }

    // Moves everything from AFrom to the end by AShift bytes (either way) and
    // sets the file's end after it.
    void MoveTail(qint64 AFrom, qint64 AShift) {
        constexpr qint64 Piece = 256 * 1024;
        // Taken before the first move, because the writes of a growing file change its size.
        const qint64 end = FFile.size();
        std::vector<char> buffer(static_cast<size_t>(Piece));
        // Reads one piece at its old place and writes it AShift bytes further on. Both seeks are
        // needed: the read leaves the position at the piece's end.
        auto move = [&](qint64 APos, qint64 ALength) {
            Seek(APos);
            if (FFile.read(buffer.data(), ALength) != ALength)
                FFailed = true;
            Seek(APos + AShift);
            Write(buffer.data(), ALength);
        };
        if (AShift > 0) {
            // From the end backwards, so that nothing is written over bytes
            // still to be moved.
            for (qint64 to = end; to > AFrom && !FFailed;) {
                // The last piece is cut so that nothing before AFrom moves. With AFrom 100 and an
                // end of 600100, the pieces begin at 337956, 75812 and 100.
                const qint64 n = std::min(Piece, to - AFrom);
                move(to - n, n);
                to -= n;
            }
        } else if (AShift < 0) {
            // Front to back here: the target lies before the source, so a write covers only bytes
            // that have already been moved.
            for (qint64 from = AFrom; from < end && !FFailed; from += Piece)
                move(from, std::min(Piece, end - from));
            // Cuts off the old last bytes, which the shifted tail has left behind as a second
            // copy.
            truncate(TStreamOffset(end + AShift));
        }
    }

    QFile& FFile;
    bool FFailed = false;
};

// An MPEG file read through AStream. TagLib 2 takes the frame factory last and
// has deprecated the order TagLib 1 knows.
std::unique_ptr<TagLib::MPEG::File> OpenMpeg(TagLib::IOStream* AStream, bool AReadProperties) {
#if TAGLIB_MAJOR_VERSION >= 2
    // TagLib does not take over a stream handed to it, so the caller keeps AStream alive longer
    // than the returned file. AReadProperties false skips working out length and bitrate, for
    // callers that need the tags alone.
    return std::make_unique<TagLib::MPEG::File>(AStream, AReadProperties, TagLib::AudioProperties::Average,
                                                TagLib::ID3v2::FrameFactory::instance());
#else
    return std::make_unique<TagLib::MPEG::File>(AStream, TagLib::ID3v2::FrameFactory::instance(), AReadProperties);
#endif
}

// A FLAC file read through AStream (the constructors' orders as for MPEG).
std::unique_ptr<TagLib::FLAC::File> OpenFlac(TagLib::IOStream* AStream, bool AReadProperties) {
#if TAGLIB_MAJOR_VERSION >= 2
    return std::make_unique<TagLib::FLAC::File>(AStream, AReadProperties, TagLib::AudioProperties::Average,
                                                TagLib::ID3v2::FrameFactory::instance());
#else
    return std::make_unique<TagLib::FLAC::File>(AStream, TagLib::ID3v2::FrameFactory::instance(), AReadProperties);
#endif
}

void SetComment(TagLib::Ogg::XiphComment& AComment, const char* AField, const QString& AText) {
    // The last argument replaces the values the field already has; an empty text leaves them as
    // they are.
    if (!AText.isEmpty())
        AComment.addField(AField, TagText(AText), true);
}

void SetTextFrame(TagLib::ID3v2::Tag& ATag, const char* AId, const QString& AText) {
    if (AText.isEmpty())
        return;
    // addFrame appends, so without this the file's old frame would stand beside the new one.
    ATag.removeFrames(AId);
    // ID3v2.3 knows Latin-1 and UTF-16 only; UTF-16 holds any name.
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(AId), TagLib::String::UTF16);
    frame->setText(TagText(AText));
    // The tag owns the frame from here on and deletes it.
    ATag.addFrame(frame);
}

// Without regard to letter case, so a frame described as "Song Hash" is recognised too.
bool IsSongHashFrame(const TagLib::ID3v2::UserTextIdentificationFrame& AFrame) {
    return QString::fromUtf8(AFrame.description().toCString(true))
               .compare(QLatin1String(KSongHashFrame), Qt::CaseInsensitive) == 0;
}

// The file's TXXX frames (the song-hash frame and others of any description).
std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> UserTextFrames(TagLib::ID3v2::Tag& ATag) {
    // Pointers copied out of the tag's own list, so that SetSongHashFrame can remove frames while
    // it walks them. The frames still belong to the tag. One that TagLib could not read as user
    // text is left out.
    std::vector<TagLib::ID3v2::UserTextIdentificationFrame*> out;
    for (TagLib::ID3v2::Frame* frame : ATag.frameList("TXXX"))
        if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
            out.push_back(text);
    return out;
}

void SetSongHashFrame(TagLib::ID3v2::Tag& ATag, const QString& AHash) {
    if (AHash.isEmpty())
        return;
    // Removes every frame with our description, duplicates included, and leaves other TXXX frames
    // alone. An empty hash has returned before this, so the file's own hash is kept then.
    for (TagLib::ID3v2::UserTextIdentificationFrame* frame : UserTextFrames(ATag))
        if (IsSongHashFrame(*frame))
            ATag.removeFrame(frame, true);
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF16);
    frame->setDescription(TagText(QString::fromLatin1(KSongHashFrame)));
    frame->setText(TagText(AHash));
    ATag.addFrame(frame);
}

} // namespace

QString PictureMimeType(const QByteArray& ABytes) {
    if (ABytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return QStringLiteral("image/jpeg");
    if (ABytes.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return QStringLiteral("image/png");
    return QString();
}

bool FetchCover(TNetHTTPClient& AHttp, const QString& AUrl, TCoverPicture& ACover, QString& AWhy) {
    // Emptied first, so that a failure leaves no picture from an earlier call behind.
    ACover = TCoverPicture();
    if (!IsWebUrl(AUrl)) {
        AWhy = QStringLiteral("封面地址不是网址（%1）").arg(AUrl.left(120));
        return false;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    IHTTPResponse response;
    try {
        // A failed request arrives as an exception and becomes the reason in AWhy; the body is
        // collected in the buffer, not in ACover.
        response = AHttp.Get(AUrl, &buffer, CoverMaxBytes);
    } catch (const Exception& e) {
        AWhy = e.Message();
        return false;
    }
    if (response->StatusCode() != 200) {
        // Trimmed because the status text may be empty, which would leave a space after the
        // number.
        AWhy = QStringLiteral("HTTP %1 %2").arg(response->StatusCode()).arg(response->StatusText()).trimmed();
        return false;
    }
    // The bytes decide; the Content-Type header serves only the message. An error page sent with
    // status 200 is thus not taken for a cover.
    const QString mime = PictureMimeType(buffer.data());
    if (mime.isEmpty()) {
        AWhy = QStringLiteral("不是 JPEG 或 PNG 图片（Content-Type: %1，%2 字节）")
                   .arg(response->HeaderValue(QStringLiteral("Content-Type")))
                   .arg(buffer.size());
        return false;
    }
    ACover.Bytes = buffer.data();
    ACover.MimeType = mime;
    return true;
}

bool IsShortOfListed(int AAudioMs, int AListedMs) {
    // In whole numbers: a song listed at 240000 ms has its limit at 168000, so 60000 ms is a clip
    // and exactly 168000 is not. The products are 64-bit because ten times an int overflows from
    // about 59 hours on.
    return AAudioMs > 0 && AListedMs >= 90000 && qint64(AAudioMs) * 10 < qint64(AListedMs) * 7;
}

// At most one of Mpeg and Flac is set; with neither, there is nothing to tag. Both point into
// Stream, which therefore has to exist before them and go after them.
class TReceivedAudioPrivate {
public:
    // Destroyed in reverse: TagLib's file, then its stream.
    std::unique_ptr<TDeviceStream> Stream;
    std::unique_ptr<TagLib::MPEG::File> Mpeg;
    std::unique_ptr<TagLib::FLAC::File> Flac;
    // Read from the stream's head by the constructor; the length comes from here, which is why the
    // FLAC file is opened without its properties.
    TFlacStreamInfo FlacInfo;
    QString Error;

    bool WriteMpegTags(const TSongTagValues& AValues, const TCoverPicture& ACover);
    bool WriteFlacTags(const TSongTagValues& AValues, const TCoverPicture& ACover);
};

TReceivedAudio::TReceivedAudio(QFile& AFile) : d(std::make_unique<TReceivedAudioPrivate>()) {
    // A file just written stands at its end, so it is rewound. Error is set only on this path; a
    // body of another kind leaves it empty.
    if (!AFile.isReadable() || !AFile.isWritable() || !AFile.seek(0)) {
        d->Error = AFile.errorString();
        return;
    }
    // TagLib alone would look for a frame through the whole body, which for
    // a large body of something else takes seconds.
    const TAudioKind kind = DeviceAudioKind(AFile);
    if (kind == TAudioKind::None)
        return;
    d->Stream = std::make_unique<TDeviceStream>(AFile);
    if (kind == TAudioKind::Flac) {
        // 42 bytes are the "fLaC" mark (4), a block header (4) and the STREAMINFO block (34),
        // which FLAC puts first. The seek is needed wherever the check of the kind left the
        // position.
        if (!AFile.seek(0) || !ReadFlacStreamInfo(AFile.read(42), d->FlacInfo))
            return;
        d->Flac = OpenFlac(d->Stream.get(), false);
        // A read that failed underneath can still look valid to TagLib, so the stream is asked as
        // well; dropping the file makes IsFlac false.
        if (!d->Flac->isValid() || d->Stream->Failed())
            d->Flac.reset();
        return;
    }
    // With properties, because the length of MPEG audio comes from TagLib.
    d->Mpeg = OpenMpeg(d->Stream.get(), true);
    if (!d->Mpeg->isValid() || d->Stream->Failed())
        d->Mpeg.reset();
}

TReceivedAudio::~TReceivedAudio() = default;

QString TReceivedAudio::Error() const {
    return d->Error;
}

bool TReceivedAudio::IsMpeg() const {
    return d->Mpeg != nullptr;
}

bool TReceivedAudio::IsFlac() const {
    return d->Flac != nullptr;
}

int TReceivedAudio::LengthMs() const {
    if (d->Flac)
        return d->FlacInfo.LengthMs();
    const TagLib::MPEG::Properties* properties = d->Mpeg ? d->Mpeg->audioProperties() : nullptr;
    return properties ? std::max(0, properties->lengthInMilliseconds()) : 0;
}

bool TReceivedAudio::WriteTags(const TSongTagValues& AValues, const TCoverPicture& ACover, QString& AWhy) {
    if (!d->Mpeg && !d->Flac) {
        AWhy = QStringLiteral(QT_TRANSLATE_NOOP("Message", "不是 MP3 音频"));
        return false;
    }
    const bool saved = d->Flac ? d->WriteFlacTags(AValues, ACover) : d->WriteMpegTags(AValues, ACover);
    // TagLib may report a successful save although a write failed, so the flag counts too, and the
    // file's own reason is preferred over the general message.
    if (!saved || d->Stream->Failed()) {
        AWhy = d->Stream->Failed() ? d->Stream->ErrorText() : QStringLiteral(QT_TRANSLATE_NOOP("Message", "TagLib 无法保存标签"));
        return false;
    }
    return true;
}

bool TReceivedAudioPrivate::WriteFlacTags(const TSongTagValues& AValues, const TCoverPicture& ACover) {
    // Vorbis comments; the song's hash as SONG_HASH.
    TagLib::Ogg::XiphComment& comment = *Flac->xiphComment(true);
    SetComment(comment, "TITLE", AValues.Title);
    SetComment(comment, "ARTIST", AValues.Artist);
    SetComment(comment, "ALBUM", AValues.Album);
    SetComment(comment, "LYRICS", AValues.Lyrics);
    SetComment(comment, KSongHashComment, AValues.Hash);
    // Without a new cover the file's own front cover stays.
    if (!ACover.Bytes.isEmpty()) {
        // Other pictures of the file stay, as for MP3.
        for (TagLib::FLAC::Picture* old : Flac->pictureList())
            if (old->type() == TagLib::FLAC::Picture::FrontCover)
                Flac->removePicture(old, true);
        auto* picture = new TagLib::FLAC::Picture();
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType(TagText(ACover.MimeType));
        picture->setData(TagLib::ByteVector(ACover.Bytes.constData(), static_cast<unsigned int>(ACover.Bytes.size())));
        Flac->addPicture(picture);
    }
    // Flac takes over the picture added above; nothing reaches the file before this call.
    return Flac->save();
}

bool TReceivedAudioPrivate::WriteMpegTags(const TSongTagValues& AValues, const TCoverPicture& ACover) {
    using namespace TagLib::ID3v2;
    Tag& tag = *Mpeg->ID3v2Tag(true);
    SetTextFrame(tag, "TIT2", AValues.Title);
    SetTextFrame(tag, "TPE1", AValues.Artist);
    SetTextFrame(tag, "TALB", AValues.Album);
    SetSongHashFrame(tag, AValues.Hash);
    if (!AValues.Lyrics.isEmpty()) {
        // Drops the file's lyrics in all languages, so that players find just ours.
        tag.removeFrames("USLT");
        auto* lyrics = new UnsynchronizedLyricsFrame(TagLib::String::UTF16);
        lyrics->setLanguage("XXX"); // ID3's "unknown language"
        lyrics->setText(TagText(AValues.Lyrics));
        tag.addFrame(lyrics);
    }
    if (!ACover.Bytes.isEmpty()) {
        // Other pictures of the file (a back cover, an artist) stay.
        const FrameList pictures = tag.frameList("APIC"); // a copy: frames go while it is walked
        for (Frame* frame : pictures) {
            const auto* old = dynamic_cast<const AttachedPictureFrame*>(frame);
            // A picture frame TagLib could not read as such gives null here and is kept.
            if (old && old->type() == AttachedPictureFrame::FrontCover)
                tag.removeFrame(frame, true);
        }
        auto* picture = new AttachedPictureFrame();
        picture->setType(AttachedPictureFrame::FrontCover);
        picture->setMimeType(TagText(ACover.MimeType));
        picture->setPicture(
            TagLib::ByteVector(ACover.Bytes.constData(), static_cast<unsigned int>(ACover.Bytes.size())));
        tag.addFrame(picture);
    }
    // Writes the ID3v2 tag alone, in version 2.3, strips no other tag and copies no values between
    // ID3v1 and ID3v2.
    return Mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
                      TagLib::File::DoNotDuplicate);
}

QString SavedSongHash(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // TagLib would look for a tag through the whole of a file without one at
    // its start; a song saved here has its tag first.
    const QByteArray head = file.peek(4);
    if (head == "fLaC") {
        TDeviceStream stream(file);
        const std::unique_ptr<TagLib::FLAC::File> flac = OpenFlac(&stream, false);
        // Asked without creating, so a stream with no comments gives null.
        TagLib::Ogg::XiphComment* comment = flac->isValid() ? flac->xiphComment(false) : nullptr;
        if (!comment || stream.Failed())
            return QString();
        const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
        // TagLib keeps field names in upper case, as this key is written, so the letter case used
        // in the file does not matter. Of several values the first counts.
        const auto found = fields.find(KSongHashComment);
        return found == fields.end() || found->second.isEmpty()
                   ? QString()
                   : QString::fromUtf8(found->second.front().toCString(true)).trimmed();
    }
    if (!head.startsWith("ID3"))
        return QString();
    TDeviceStream stream(file);
    const std::unique_ptr<TagLib::MPEG::File> mpeg = OpenMpeg(&stream, false);
    TagLib::ID3v2::Tag* tag = mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    if (!tag || stream.Failed())
        return QString();
    for (TagLib::ID3v2::UserTextIdentificationFrame* frame : UserTextFrames(*tag)) {
        // The description is the first field, the value the second.
        const TagLib::StringList fields = frame->TextIdentificationFrame::fieldList();
        // A frame with a description but no value is passed over, and the search goes on.
        if (IsSongHashFrame(*frame) && fields.size() >= 2)
            return QString::fromUtf8(fields[1].toCString(true)).trimmed();
    }
    return QString();
}

int SavedAudioKbps(const QString& APath) {
    QFile file(APath);
    // Checked before TagLib opens the file, so that it does not search through a file of another
    // kind.
    if (!file.open(QIODevice::ReadOnly) || !DeviceHoldsMpegAudio(file))
        return 0;
    TDeviceStream stream(file);
    const std::unique_ptr<TagLib::MPEG::File> mpeg = OpenMpeg(&stream, true);
    const TagLib::MPEG::Properties* properties = mpeg->isValid() ? mpeg->audioProperties() : nullptr;
    return properties && !stream.Failed() ? std::max(0, properties->bitrate()) : 0;
}

QString LyricsFilePath(const QString& ASongFilePath) {
    QString base = ASongFilePath;
    // Letter case is ignored: "Song.MP3" gives "Song.lrc". Any other ending stays, so "Song.ogg"
    // gives "Song.ogg.lrc".
    for (const QLatin1String ext : {QLatin1String(".mp3"), QLatin1String(".flac")})
        if (base.endsWith(ext, Qt::CaseInsensitive))
            base.chop(ext.size());
    return base + QStringLiteral(".lrc");
}

bool SaveTextFile(const QString& APath, const QString& AText, QString& AWhy) {
    QSaveFile file(APath);
    const QByteArray bytes = AText.toUtf8();
    // The steps run in order and stop at the first failure. Without commit the QSaveFile discards
    // its temporary file, and a file already at APath stays as it was. An empty text gives an
    // empty file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        AWhy = file.errorString();
        return false;
    }
    return true;
}
