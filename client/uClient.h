#pragma once
// TClient: the client of the music service. GetOne fetches a playlist's shared
// page; Download fetches one song through the song-data API into the save
// folder. One client per job.
#include "net/uSimpleClass.h"

class TClient : public TSimpleClass {
public:
    // Fetches the page behind a share link and reports it: DspInfo with the
    // page text, then DspMsg "总计曲目：<n> 首". Without a song record: DspMsg
    // "歌单打开失败" and EAbort; any other error: DspMsg "错误1", then the error
    // passes on.
    void GetOne(const QString& aurl);

    // Downloads one song into "<SaveDir>/<song_Name>.mp3" and reports
    // "下载完成----<Aindex>" or "下载失败----<Aindex>" through DspMsg.
    void Download(int Aindex, const QString& song_Name, const QString& author_name, const QString& Hash);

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
};
