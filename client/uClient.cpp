#include "client/uClient.h"

#include "client/SongPage.h"

#include <mutex>

#ifndef TIVREL_SONG_DATA_API_BASE
#error "TIVREL_SONG_DATA_API_BASE must be defined by the build"
#endif

namespace {

// Settings handed down by the program; read by every job, so guarded.
struct TClientSettings {
    std::mutex Lock;
    QString SongDataApiBase = QStringLiteral(TIVREL_SONG_DATA_API_BASE);
    QString SaveDir;
    int RetryPauseMs = 5000;
};

TClientSettings& Settings() {
    static TClientSettings settings;
    return settings;
}

} // namespace

QString TClient::SongDataApiBase() {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    return Settings().SongDataApiBase;
}

void TClient::SetSongDataApiBase(const QString& AValue) {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    Settings().SongDataApiBase = AValue;
}

QString TClient::SaveDir() {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    return Settings().SaveDir;
}

void TClient::SetSaveDir(const QString& AValue) {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    Settings().SaveDir = AValue;
}

int TClient::RetryPauseMs() {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    return Settings().RetryPauseMs;
}

void TClient::SetRetryPauseMs(int AValue) {
    std::lock_guard<std::mutex> lock(Settings().Lock);
    Settings().RetryPauseMs = AValue;
}

void TClient::GetOne(const QString& aurl) {
    ErrMsg = QStringLiteral("错误1");
    // However the fetch ends, the user gets exactly one message: the one that
    // ErrMsg holds at that moment.
    try {
        HttpGet(aurl, rs, 0);
        QString hash;
        CheckExist(rs, SongRecordPattern(), hash, ErrMsg, QStringLiteral("歌单打开失败"));
        const int count = CountSongRecords(rs);
        DoDspInfo(rs);
        ErrMsg = QStringLiteral("总计曲目：%1 首").arg(count);
    } catch (...) {
        DoDspMsg(ErrMsg);
        throw;
    }
    DoDspMsg(ErrMsg);
}
