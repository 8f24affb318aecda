#pragma once
// What one song-data request gave: every answer of the music service about a
// song is read here, once, into a TSongInfo; the download and the tags only
// read the struct. Free functions, so they run (and are fuzzed) without a
// session.
#include <QString>
#include <QStringList>

struct TSongInfo {
    // An answer arrived (any HTTP status); false when the request got none
    // (refused, no such host, time-out, TLS), with the library's message in
    // Error.
    bool Answered = false;
    int HttpStatus = 0;
    QString Error;
    // The answer is JSON.
    bool Readable = false;
    // The answer names a play address: a "play_url" member with a text value
    // lies in it. The address is the one at "data.play_url" (PlayUrls), and
    // there is none when that is missing or empty: the service then has no
    // address for the song.
    bool HasPlayUrl = false;
    // The play address first, then any further addresses of the same audio.
    QStringList PlayUrls;
    // The service's error code ("errcode", "err_code" or "error_code"; 0: none)
    // and its error text ("error", "errmsg", "err_msg" or "msg").
    int Code = 0;
    QString ErrorText;
    // Only a preview clip is offered ("data.is_free_part" set): the service
    // does this for songs that need a subscription.
    bool Preview = false;
    // The answer's own "status" (-1: none).
    int Status = -1;
    // The song must be paid for ("data.privilege" 10, or an error text that
    // says so).
    bool Paid = false;
    // What the answer says about the song; empty for what it does not say.
    QString Title;    // "data.song_name"
    QString Artist;   // "data.author_name"
    QString Album;    // "data.album_name"
    QString CoverUrl; // "data.img"
    QString Lyrics;   // "data.lyrics", LRC text as the service gives it
    int LengthMs = 0; // "data.timelength"
    // The answer's text (or the error) in a few words, for the log and a
    // reason.
    QString Brief;

    QString PlayUrl() const { return PlayUrls.value(0); }
};

// Reads a song-data answer (its HTTP status and its text as decoded).
TSongInfo ReadSongData(int AHttpStatus, const QString& AAnswer);

// Reads an answer of the second source, the mobile play-info request: one
// flat object, "status" 1 with "url", "backup_url" (further addresses),
// "timeLength" (s), "songName", "singerName", "album_img" or "imgUrl" (a
// cover address whose "{size}" becomes 400); "status" 0 with "error" when the
// song cannot be had.
TSongInfo ReadSongInfoAnswer(int AHttpStatus, const QString& AAnswer);

// The first source's refusals of an anonymous request: error code 30020 or
// 30022 (a security check) and 20010 (request refused). The reason for the
// user ("服务要求安全验证（30020）", "服务拒绝了这个请求（20010）"), or the empty
// text.
QString Refusal(const TSongInfo& AInfo);

// Whether a refusal's code means the caller is not signed in (20010,
// 30020): the user's own sign-in may help.
bool IsSignInRefusal(int ACode);

// A request that got no answer, with the library's message.
TSongInfo NoAnswer(const QString& AError);

// Whether the answer says the service is being asked too often: HTTP 429 or
// 403, error code 1002 ("operating too frequently") or 20028 (the request must
// be verified), or an error text that asks to slow down or to verify. A short
// reason for the user, or the empty text.
QString FloodSignal(const TSongInfo& AInfo);

// Only web addresses are fetched: an address from an answer must never make
// the client read a local file or speak another protocol.
bool IsWebUrl(const QString& AUrl);

// The answer in a few words, for the log and a reason.
QString AnswerBrief(const QString& AText);
