#pragma once
// TClient: the client of the music service. GetOne fetches a playlist's shared
// page; Download fetches one song through the song-data API into the save
// folder. One client per job.
#include "client/ListSource.h"
#include "client/PlaylistLink.h"
#include "client/ServiceConfig.h"
#include "client/SongPage.h"
#include "client/SongSteps.h"
#include "net/uSimpleClass.h"

#include <functional>
#include <memory>

class TCancelToken;
class TFileWriter;

// While it lives, the session's requests carry the user's sign-in cookies:
// around the service's own requests alone (song data, play info, the list).
class TSignInSent {
public:
    explicit TSignInSent(TNetHTTPClient& AHttp) : FHttp(AHttp), FBefore(AHttp.SignInSent()) { AHttp.SetSignInSent(true); }
    ~TSignInSent() { FHttp.SetSignInSent(FBefore); }
    TSignInSent(const TSignInSent&) = delete;
    TSignInSent& operator=(const TSignInSent&) = delete;

private:
    TNetHTTPClient& FHttp;
    bool FBefore;
};

class TClient : public TSimpleClass, public TSongSteps {
public:
    // Fetches the page of the playlist reference in aurl (PlaylistRefOf) and
    // reports it: DspInfo with the page text (none when the text names the
    // playlist by its id alone). When the address the redirects
    // ended at, or else the pasted text, names a playlist that one of
    // ListSources lists (the list request: a collection id or a chain code),
    // the whole list is read page by page from the first such source (at its
    // address in Service, Service.Timings.ListPagePause between pages), and the songs beyond those
    // the page listed come as records, through DspSongs, one call per page.
    // Then: when some records do not read, DspMsg "有 <k>
    // 条歌曲记录无法读取，已跳过"; DspMsg "歌单：<PlaylistName>"; when songs
    // may be missing, "歌单共 <count> 首，只读到 <n> 首：<cause>" (the list's
    // total is known) or "页面只列出前 <n> 首，歌单可能更长" (the page lists
    // exactly 10 or 100), after "歌单列表读取失败：<cause>" when the list
    // request failed at once; last DspMsg "总计曲目：<n> 首", n the songs
    // listed.
    // A fetch that fails: DspMsg "歌单打开失败：<cause>" ("链接为空", "不是有效的
    // 链接", "无法连接服务器（…）", "服务器返回 <status>", "页面中没有找到歌曲") and
    // EAbort; any other error: DspMsg "错误1", then the error passes on. When
    // ListStop is cancelled before or while the list is read, the fetch ends
    // with EAbort and no further message.
    void GetOne(const QString& aurl);

    // The ways GetOne lists a playlist beyond its page, the first that lists
    // it taken.
    TListSources ListSources = DefaultListSources();
    // Receives the songs GetOne reads from a list source, as records.
    std::function<void(const QList<TSongRecord>& ASongs)> DspSongs;

    // Ends GetOne's reading of the list request at once (its pause and its
    // request); the share page's own request is not affected.
    std::shared_ptr<TCancelToken> ListStop;

    // The playlist's name after GetOne: the list's own, else the page's
    // title, else "歌单".
    QString PlaylistName;

    // Downloads one song into "<SaveFolder>/<song_Name>.mp3" and reports
    // "下载完成----<Aindex>" or "下载失败----<Aindex>" through DspMsg.
    // Every way the download ends is reported: any failure, the name made
    // safe (never refused), a network error included, ends in "下载失败----".
    // Returns the outcome.
    TSongOutcome Download(int Aindex, const QString& song_Name, const QString& author_name,
                          const QString& Hash);

    // The two steps of a download against the service (Service's addresses,
    // this session's proxy and cancel token).
    TSongInfo Ask(const TPlaySource& ASource, const TSongTask& ATask) override;
    TSongOutcome FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) override;
    std::optional<TAheadCover> FetchCoverAhead(const TSongTask& ATask, const QString& AUrl) override;
    bool Answers(const QString& AUrl) override;

    // Where the service is and its pauses (the build's defaults unless the
    // owner says otherwise).
    TServiceConfig Service;
    // The folder Download saves into, without a trailing separator.
    QString SaveFolder;
    // What the song's file is written with (null: the system's calls).
    std::shared_ptr<TFileWriter> FileWriter;

private:
    // Service's limits on the session, before each request; on the first,
    // Service's sign-in cookies go into the session's store.
    void UseService();
    bool FSignInPut = false;
    // An answer the program could not use, to Service.Answers when set:
    // ABody, the decoded text where there is one, else the raw body.
    void KeepAnswer(const QString& AWhat, const QString& AWhy, const QString& AUrl, const IHTTPResponse& AAnswer,
                    const QByteArray& ABody);
    // What reading the list request gave.
    struct TListing {
        int Total = -1;     // the list's count (-1: never read)
        int Appended = 0;   // songs handed over beyond the page's
        int Unreadable = 0; // records without a hash
        QString Name;       // the list's name
        QString Cause;      // why it ended before the whole list was read
        bool Stopped = false;
    };
    // Reads the list of ARef (its page ended at AFinalUrl) page by page; the
    // first AOnPage songs are the page's own and are not handed over again.
    TListing ReadList(const TListSource& ASource, const TPlaylistRef& ARef, const QString& AFinalUrl,
                      int AOnPage);
};
