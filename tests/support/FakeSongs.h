#pragma once
// The song side of the fake music service, shared by every test and benchmark
// that downloads: a share page listing songs, the song-data API
// (/yy/index.php), the audio files (/audio/<hash>.mp3) and cover pictures
// (/cover/<name>). Each song's answers can be scripted (the first N answers of
// a kind), audio answers can be held at a gate, and requests are counted per
// song.
#include "tests/support/FakeService.h"
#include "tests/support/TestGate.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

struct TFakeSong {
    std::string Hash;
    std::string Name;
    std::string Singer = "singer";
    int Seconds = 200;
};

class TFakeSongs {
public:
    // What the song-data API answers for a song.
    enum class TData {
        PlayUrl,    // a play URL of /audio/<hash>.mp3
        EmptyUrl,   // "play_url":"" (a song the service will not give)
        NoUrl,      // an answer without a play URL
        Preview,    // a play URL with "is_free_part":1 (a preview clip)
        Flood,      // "errcode":1002, operating too frequently
        Status429,  // HTTP 429
        Refused30020, // "err_code":30020, a security check (today's answer to an anonymous request)
        Refused20010, // "err_code":20010, request refused
        Verify20028,  // "errcode":20028, "本次请求需要验证"
        Paid,         // "data.privilege":10, no play URL
    };
    // What the second source (the mobile play-info request,
    // /app/i/getSongInfo.php) answers for a song.
    enum class TInfo {
        NoUrl,        // "status":1 with an empty "url" (the default)
        Url,          // "status":1, "url" of /audio/<hash>.mp3
        RefusedFirst, // "url" of an address that answers 403, "backup_url" /audio/<hash>.mp3
        Paid,         // "status":0, "error":"需要付费"
        UrlAsHtml,    // as Url, labelled text/html
    };
    // What the audio route does.
    enum class TAudio {
        Whole,     // the song's bytes, status 200
        Cut,       // promises the whole length, sends half, hangs up
        Status404,
        Status503,
        Status429,
    };
    // What a cover route answers.
    enum class TCover {
        Jpeg,              // tests/data/cover.jpg, image/jpeg
        Png,               // tests/data/cover.png, image/png
        JpegAsBytes,       // cover.jpg labelled application/octet-stream
        NotFound,          // 404
        NotImage,          // an HTML page, text/html
        HtmlAsJpeg,        // an HTML page labelled image/jpeg
        TooLarge,          // a JPEG one byte over 5 MiB, its length announced
        TooLargeChunked,   // the same without a length (chunked)
        AnnouncedTooLarge, // announces 6 MiB, sends 1 KiB, then holds until the fake ends
    };
    // The members of a song-data answer besides the play URL; empty texts are
    // left out.
    struct TSongFields {
        std::string Title;  // "song_name"
        std::string Singer; // "author_name"
        std::string Album;  // "album_name"
        std::string Img;    // "img": a picture's address, e.g. CoverUrl(...)
        std::string Lyrics; // "lyrics": LRC text
        int TimeLengthMs = 200000;
    };

    // Registers the routes on AService; they live as long as the service.
    explicit TFakeSongs(TFakeService& AService);
    // Opens the gate so that no handler is left waiting.
    ~TFakeSongs();

    // A share page that lists ASongs.
    static std::string SharePage(const std::vector<TFakeSong>& ASongs);
    // Serves SharePage(ASongs) at APath.
    void ServePage(const std::string& APath, const std::vector<TFakeSong>& ASongs);

    // What one page of the list request (/zlist/list) answers.
    enum class TListAnswer {
        Songs,      // that page of the list
        Status500,  // HTTP 500
        Repeat,     // the songs of the page before, again
        NewVersion, // the page, with another list_ver
        NewCount,   // the page, with a count one higher
        Empty,      // no songs
        Refused,    // "status":0, "errcode":20010
        NoCount,    // the page, without a count
    };
    // Serves the list request for the playlist ASongs named AName: page n
    // (from the request's "page" and "pagesize") holds those songs of the
    // list, "count" their number, "list_ver" 7. Songs' "name" is
    // "<singer> - <name>", "timelen" in milliseconds. With AId, only requests
    // naming it are answered so ("global_collection_id=<AId>", or
    // "chain=<AId>" with "json=true"); others get "errcode" 20001.
    void ServeList(const std::vector<TFakeSong>& ASongs, const std::string& AName, const std::string& AId = {});
    // Serves the special-song list (/api/v3/special/song) of the special id
    // AId: page n (from "page" and "pagesize") holds those of ASongs, each as
    // "hash", "filename" ("<singer> - <name>"), "duration" in seconds,
    // "320hash" and "sqhash" (the song's hash with "H" or "S" in place of its
    // last character), "album_id"; "data.total" is their number plus
    // ADropped (songs the service no longer lists). Another special id gets
    // "errcode" 20001.
    void ServeSpecialList(const std::vector<TFakeSong>& ASongs, const std::string& AId, int ADropped = 0);
    // The special-song pages asked for, in order.
    std::vector<int> SpecialPagesAsked() const;

    // Page APage answers AAnswer (every time it is asked).
    void SetListAnswer(int APage, TListAnswer AAnswer);
    // The pages asked for, in order.
    std::vector<int> ListPagesAsked() const;

    // The first ATimes song-data answers for AHash (all of them when ATimes is
    // negative) are of kind AData; then PlayUrl.
    void SetData(const std::string& AHash, TData AData, int ATimes = -1);
    // The first ATimes play-info answers for AHash (all when negative) are of
    // kind AInfo; then NoUrl.
    void SetInfo(const std::string& AHash, TInfo AInfo, int ATimes = -1);
    // The first ATimes audio answers for AHash are of kind AAudio; then Whole.
    void SetAudio(const std::string& AHash, TAudio AAudio, int ATimes = -1);
    // The bytes of a song's audio (default: AudioBytes(AHash)).
    void SetAudioBytes(const std::string& AHash, std::string ABytes);
    // MPEG frames as long as TFakeSong's default length, seeded by the hash.
    static std::string AudioBytes(const std::string& AHash);
    // The song's audio is ABytes, which many songs may share: whole and cut
    // answers are sent in pieces straight from it, with no copy per answer
    // (large files). Takes precedence over SetAudioBytes.
    void ShareAudioBytes(const std::string& AHash, std::shared_ptr<const std::string> ABytes);
    // Makes the bytes of every song without SetAudioBytes, when they are
    // asked for (long runs need not hold every song's bytes).
    void SetAudioMaker(std::function<std::string(const std::string& AHash)> AMaker);
    // The bytes the audio route sends for AHash.
    std::string SongBytes(const std::string& AHash) const;

    // Audio answers carry an ETag, "<hash>-<n>", n counting the song's
    // SetAudioBytes and ShareAudioBytes calls (a new version of the file).
    // A request for a range of it ("Range: bytes=<n>-") is answered as a
    // server keeping its files does (206 with Content-Range, the whole file
    // with 200 when If-Range names another version), or, with ARanges off,
    // as one that only sends whole files (200).
    void HonourRanges(bool ARanges);
    // The Range header of each audio request for AHash, in order ("" for
    // none).
    std::vector<std::string> RangesAsked(const std::string& AHash) const;
    // Song-data answers for AHash (of the kinds with a play URL) carry
    // AFields.
    void SetSongFields(const std::string& AHash, TSongFields AFields);
    // Serves AKind at /cover/<AName>; returns its address.
    std::string ServeCover(const std::string& AName, TCover AKind);
    // The bytes of tests/data/<AName>.
    static std::string DataFile(const std::string& AName);
    // tests/data/silence.mp3 (5 s of silent MPEG audio, 20 064 bytes) ACopies
    // times end to end: a valid MP3 of ACopies x 5.016 s.
    static std::string SilenceMp3(int ACopies = 1);
    int CoverRequests() const;

    // Play URLs name ABase ("https://127.0.0.1:<port>") instead of this
    // service, e.g. a relay in front of it; empty: this service again.
    void SetPlayUrlBase(const std::string& ABase);

    // Audio answers wait here while HoldAudio is on.
    void HoldAudio(bool AHold);
    // While HoldAudio is on, the next ACount audio answers pass anyway.
    void LetAudioPass(int ACount);
    TGate& AudioGate() { return FGate; }

    // From now on every song-data answer, whatever its kind, and every whole
    // audio answer is cut at a random byte drawn (seeded) over twice its
    // length: the length header promises the whole answer, the bytes before
    // the cut come, then the connection ends. A cut at or past the end sends
    // the answer whole.
    void CutAtRandom(unsigned ASeed);
    // Answers that were cut short.
    int CutAnswers() const;

    // Audio requests inside the handler now, and the most at once.
    int Inside() const;
    int Peak() const;
    int DataRequests(const std::string& AHash) const;
    int InfoRequests(const std::string& AHash) const;
    int AudioRequests(const std::string& AHash) const;
    int AllDataRequests() const;
    int AllAudioRequests() const;

    TFakeSongs(const TFakeSongs&) = delete;
    TFakeSongs& operator=(const TFakeSongs&) = delete;

private:
    template <class T> struct TScript {
        T Kind;
        int Times;
    };
    void AnswerData(const httplib::Request& AReq, httplib::Response& ARes);
    void AnswerInfo(const httplib::Request& AReq, httplib::Response& ARes);
    void AnswerAudio(const httplib::Request& AReq, const std::string& AHash, httplib::Response& ARes);
    void AnswerCover(const std::string& AName, httplib::Response& ARes);
    void AnswerList(const httplib::Request& AReq, httplib::Response& ARes);
    void AnswerSpecialList(const httplib::Request& AReq, httplib::Response& ARes);
    // In CutAtRandom's mode: ARes's body cut short, or left whole.
    void MaybeCut(httplib::Response& ARes);

    TFakeService& FService;
    TGate FGate;
    TGate FCoverGate; // where AnnouncedTooLarge holds
    mutable std::mutex FLock;
    bool FHold = false;
    int FPass = 0;
    bool FCutting = false;
    std::mt19937 FRng;
    int FCut = 0;
    std::function<std::string(const std::string&)> FMaker;
    std::string FPlayUrlBase;
    int FInside = 0;
    int FPeak = 0;
    std::map<std::string, TScript<TData>> FData;
    std::map<std::string, TScript<TInfo>> FInfo;
    std::map<std::string, int> FInfoCount;
    std::map<std::string, TScript<TAudio>> FAudio;
    std::map<std::string, std::string> FBytes;
    std::map<std::string, std::shared_ptr<const std::string>> FSharedBytes;
    std::map<std::string, int> FDataCount;
    std::map<std::string, int> FAudioCount;
    std::map<std::string, int> FAudioVersion;
    std::map<std::string, std::vector<std::string>> FRangesAsked;
    bool FRanges = true;
    std::map<std::string, TSongFields> FFields;
    std::map<std::string, TCover> FCovers;
    std::vector<TFakeSong> FList;
    std::string FListName;
    std::string FListId;
    std::vector<TFakeSong> FSpecial;
    std::string FSpecialId;
    int FSpecialDropped = 0;
    std::vector<int> FSpecialAsked;
    std::map<int, TListAnswer> FListAnswers;
    std::vector<int> FListAsked;
    int FCoverCount = 0;
};
