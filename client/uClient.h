#pragma once
// TClient: the client of the music service. GetOne fetches a playlist's shared
// page; Download fetches one song through the song-data API into the save
// folder. One client per job.
#include "client/ServiceConfig.h"
#include "client/SongDownload.h"
#include "net/uSimpleClass.h"

#include <functional>
#include <memory>

// The first http or https link in a text: a share message pasted whole holds
// the link among other words. Empty when there is none.
QString FindShareLink(const QString& AText);

class TClient : public TSimpleClass, public TSongSteps {
public:
    // Fetches the page behind the share link in aurl (FindShareLink) and
    // reports it: DspInfo with the page text, then, when some records do not
    // read (ReadSongPage), DspMsg "有 <k> 条歌曲记录无法读取，已跳过", and last
    // DspMsg "总计曲目：<n> 首", n the records that read.
    // A fetch that fails: DspMsg "歌单打开失败：<cause>" ("链接为空", "不是有效的
    // 链接", "无法连接服务器（…）", "服务器返回 <status>", "页面中没有找到歌曲") and
    // EAbort; any other error: DspMsg "错误1", then the error passes on.
    void GetOne(const QString& aurl);

    // Downloads one song into "<SaveFolder>/<song_Name>.mp3" and reports
    // "下载完成----<Aindex>" or "下载失败----<Aindex>" through DspMsg.
    // Every way the download ends is reported: any failure, the name made
    // safe (never refused), a network error included, ends in "下载失败----".
    // Returns the outcome.
    TSongOutcome Download(int Aindex, const QString& song_Name, const QString& author_name, const QString& Hash);

    // The download of one song for a run: as Download, without the progress
    // message, into ATask.FileName in ATask.SaveDir. Never raises; every try
    // is logged.
    TSongOutcome DownloadSong(const TSongTask& ATask);

    // The two steps of a download against the service (Service's addresses,
    // this session's proxy and cancel token).
    TSongInfo AskSongData(const TSongTask& ATask) override;
    TSongInfo AskSongInfo(const TSongTask& ATask) override;
    TSongOutcome FetchAudio(const TSongTask& ATask, const TSongInfo& AInfo) override;

    // Where the service is and its pauses (the build's defaults unless the
    // owner says otherwise).
    TServiceConfig Service;
    // The folder Download saves into, without a trailing separator.
    QString SaveFolder;
};
