#pragma once
// What goes into a saved song besides its audio: the song-data answer's title,
// singer, album, cover and lyrics as ID3v2.3 tags (MP3) or Vorbis comments and
// a picture block (FLAC), written into the received
// file before it takes the song's name; the received audio's length for
// telling a preview clip from the whole song; the lyrics file beside the song.
#include "client/SongData.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;
class TNetHTTPClient;

// The largest cover taken: a picture of a song is never bigger in practice,
// and it goes into every copy of the song.
constexpr qint64 CoverMaxBytes = 5LL * 1024 * 1024;

struct TCoverPicture {
    QByteArray Bytes;
    QString MimeType; // "image/jpeg" or "image/png"
};

// "image/jpeg" or "image/png" by the picture's first bytes (its signature),
// the empty text for anything else.
QString PictureMimeType(const QByteArray& ABytes);

// Fetches a cover through AHttp (the song's session: its proxy and cancel
// token apply): http or https only, status 200, at most CoverMaxBytes (an
// answer that announces more is refused before its body), a JPEG or PNG
// picture by its own bytes. False, with the reason in Chinese, otherwise.
// Never raises.
bool FetchCover(TNetHTTPClient& AHttp, const QString& AUrl, TCoverPicture& ACover, QString& AWhy);

// A received audio length against the song's length in the list: a song
// listed at 90 s or more whose audio is under 70 % of that is a preview clip.
// An unknown length (0) or an unknown listed length is never one.
bool IsShortOfListed(int AAudioMs, int AListedMs);

// The description of the user-defined text frame (TXXX) that holds a saved
// song's hash; compared without regard to letter case.
inline constexpr char KSongHashFrame[] = "song hash";

// The Vorbis comment that holds a lossless song's hash.
inline constexpr char KSongHashComment[] = "SONG_HASH";

// The text frames of the tags; an empty value leaves the file's own frame.
struct TSongTagValues {
    QString Title;
    QString Artist;
    QString Album;
    QString Lyrics;
    // The song's hash, in the frame KSongHashFrame: a later run tells by it
    // whose file this is.
    QString Hash;
};

class TReceivedAudioPrivate;

// The body of a song received whole into its temporary file, open for
// reading and writing (client/SongFile): it is read, and tagged, through that
// file, so a failed write keeps the file's own reason. Only a body that
// begins with MPEG audio (after an ID3v2 tag, if any) or a FLAC stream
// (DeviceAudioKind) is read by TagLib; any other is left as it is. Destroy it before the file is committed or
// discarded.
class TReceivedAudio {
public:
    // AFile must outlive this object.
    explicit TReceivedAudio(QFile& AFile);
    ~TReceivedAudio();
    TReceivedAudio(const TReceivedAudio&) = delete;
    TReceivedAudio& operator=(const TReceivedAudio&) = delete;

    // Set when the file could not be read again.
    QString Error() const;
    // MPEG audio that TagLib can tag.
    bool IsMpeg() const;
    // A FLAC stream that TagLib can tag.
    bool IsFlac() const;
    bool IsAudio() const { return IsMpeg() || IsFlac(); }
    // The audio's length in ms (MP3: as TagLib reads it; FLAC: from its
    // STREAMINFO); 0 when it cannot be told.
    int LengthMs() const;

    // Writes the ID3v2.3 tag: AValues's texts (title, artist, album, the
    // lyrics as unsynchronised lyrics, the song's hash) and ACover as the front cover when it
    // holds a picture. Frames of the file's own tag that ours do not replace
    // are kept, and so are its ID3v1 and APE tags. A FLAC stream gets Vorbis
    // comments instead (TITLE, ARTIST, ALBUM, LYRICS, SONG_HASH) and the
    // cover as a front-cover picture block; its other comments and pictures
    // stay. False with the reason when
    // the file is no MPEG audio or cannot be written; the file may then be
    // damaged and must not be committed.
    bool WriteTags(const TSongTagValues& AValues, const TCoverPicture& ACover, QString& AWhy);

private:
    std::unique_ptr<TReceivedAudioPrivate> d;
};

// The hash a saved song file carries (the KSongHashFrame frame of an ID3v2
// tag at its start, or a FLAC stream's KSongHashComment), trimmed; empty when
// the file is missing or unreadable, begins with neither or has no such
// frame or comment. Only the tags are read.
QString SavedSongHash(const QString& APath);

// The bitrate of the MP3 at APath in kbit/s, as TagLib reads it from its
// first frames; 0 for anything else.
int SavedAudioKbps(const QString& APath);

// The lyrics file of a song file: "歌名.mp3" or "歌名.flac" -> "歌名.lrc" (the name players
// look for beside the song).
QString LyricsFilePath(const QString& ASongFilePath);
// Writes AText as UTF-8 into APath, atomically (a temporary file renamed over
// it). False with the reason.
bool SaveTextFile(const QString& APath, const QString& AText, QString& AWhy);
// The lyrics of a song, as SaveTextFile writes them.
inline bool SaveLyricsFile(const QString& APath, const QString& ALyrics, QString& AWhy) {
    return SaveTextFile(APath, ALyrics, AWhy);
}
