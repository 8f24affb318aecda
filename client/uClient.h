#pragma once
// TClient: the client of the music service. GetOne fetches a playlist's shared
// page; Download fetches one song through the song-data API into the save
// folder. One client per job.
#include "net/uSimpleClass.h"

#include <functional>
#include <memory>

class TCancelToken;

// How one download of a song ended.
enum class TSongEnd {
    Saved,
    NoPlayUrl,    // no answer of the tries named a play URL (passing)
    EmptyPlayUrl, // the service gives no address for the song (final)
    Preview,      // the service gives a preview clip only (final)
    BadPlayUrl,   // the address is not a web address (final)
    AudioStatus,  // the audio answer's HTTP status (passing for 5xx, 408, 429)
    Network,      // the audio transfer failed or was cut (passing)
    WriteError,   // the file cannot be written (final)
    BadName,      // no file name can be made for the song (final)
    Flooded,      // the service asks to slow down (the run pauses)
    Stopped,      // the run was stopped before the song ended
};

struct TSongOutcome {
    TSongEnd End = TSongEnd::Stopped;
    // What happened, in Chinese, for the row's remark and the log.
    QString Reason;
    int Status = 0; // HTTP status of the audio, when there was one
    // Worth another try later: the service or the network may do better.
    bool Passing() const;
};

// One song as a download run hands it to the client.
struct TSongTask {
    int Index = 0;
    QString SongName;
    QString Singer;
    QString Hash;
    // The file name in the save folder, ".mp3" included; empty when none can
    // be made.
    QString FileName;
    // The folder the file goes into (empty: SaveDir()).
    QString SaveDir;
    // The song's length as the list gives it, in ms (0: unknown). Audio far
    // shorter than a long song's listed length is a preview clip
    // (IsShortOfListed).
    int ListedMs = 0;
    // The answer's title, singer, album, cover and lyrics go into the file
    // as ID3v2.3 tags (MP3 audio only; anything else is saved as received).
    bool WriteTags = true;
    // The answer's lyrics also go into "<name>.lrc" beside the song.
    bool SaveLyrics = false;
    // Counters of the audio transfer, read by the run's owner (may be null).
    std::shared_ptr<TTransferProgress> Progress;
    // Cut short by the run's stop or the window's closing: the pauses between
    // tries end at once and no further request is made.
    std::shared_ptr<TCancelToken> Cancel;
    // Called before every request; blocks while the run is paused and returns
    // false when the song must not go on.
    std::function<bool()> BeforeRequest;
};

// The first http or https link in a text: a share message pasted whole holds
// the link among other words. Empty when there is none.
QString FindShareLink(const QString& AText);

class TClient : public TSimpleClass {
public:
    // Fetches the page behind the share link in aurl (FindShareLink) and
    // reports it: DspInfo with the page text, then DspMsg "总计曲目：<n> 首".
    // A fetch that fails: DspMsg "歌单打开失败：<cause>" ("链接为空", "不是有效的
    // 链接", "无法连接服务器（…）", "服务器返回 <status>", "页面中没有找到歌曲") and
    // EAbort; any other error: DspMsg "错误1", then the error passes on.
    void GetOne(const QString& aurl);

    // Downloads one song into "<SaveDir>/<song_Name>.mp3" and reports
    // "下载完成----<Aindex>" or "下载失败----<Aindex>" through DspMsg.
    // Every way the download ends is reported: any failure, the name made
    // safe (never refused), a network error included, ends in "下载失败----".
    // Returns the outcome.
    TSongOutcome Download(int Aindex, const QString& song_Name, const QString& author_name, const QString& Hash);

    // The download of one song for a run: as Download, without the progress
    // message, into ATask.FileName. Never raises; every try is logged.
    TSongOutcome DownloadSong(const TSongTask& ATask);

    // Process-wide settings, handed down by the program at start-up.
    // Scheme and host of the song-data API (build-time default).
    static QString SongDataApiBase();
    static void SetSongDataApiBase(const QString& AValue);
    // The save folder, without a trailing separator.
    static QString SaveDir();
    static void SetSaveDir(const QString& AValue);
    // Pause after a song-data try without a play URL (5000 ms).
    static int RetryPauseMs();
    static void SetRetryPauseMs(int AValue);

private:
    TSongOutcome FetchAudio(const TSongTask& ATask, const QString& AFilePath, const QString& AAnswer);
};
