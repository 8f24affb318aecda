/*
 * Turns stored settings and the user's choices into the values that a download run or a list fetch
 * takes. Choices read from the settings file become TRunChoices, and RunOptionsOf joins them with
 * the proxy, service and playlist name into TRunOptions. DecideProxy checks a proxy choice before
 * it becomes settings, and ListPlaylist runs one fetch with a client of its own. Checks that can
 * fail return false, in most cases with a text for the user in AError.
 */
#include "app/RunSetup.h"

#include "app/StoredSettings.h"
#include "client/ProxyChoice.h"
#include "client/uClient.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <utility>

TCookiesRead ReadSignIn(const QString& AText, const TServiceConfig& AService) {
    return ReadCookiesText(AText, ServiceHosts(AService));
}

bool ReadSignInFile(const QString& APath, QString& AText, QString& AError) {
    constexpr qint64 KMostBytes = 16 << 20;
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法打开 Cookie 文件 %1（%2）")).arg(QDir::toNativeSeparators(APath), file.errorString());
        return false;
    }
    // A file of exactly 16,777,216 bytes still passes. The read below has the same limit, so a
    // file that grows after this check cannot bring in more.
    if (file.size() > KMostBytes) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 文件 %1 超过 16 MiB：请只导出酷狗的 Cookie")).arg(QDir::toNativeSeparators(APath));
        return false;
    }
    AText = QString::fromUtf8(file.read(KMostBytes));
    return true;
}

QString SignInSummary(const TCookiesRead& ARead) {
    // The note goes in by a second arg call, after the count, so a percent sign in it is not taken
    // for a place to fill.
    return ARead.Ignored > 0
               ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1 个 Cookie，%2")).arg(ARead.Cookies.size()).arg(ARead.IgnoredNote())
               : QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1 个 Cookie")).arg(ARead.Cookies.size());
}

// True with default settings in AProxy means that no proxy was chosen: a blank host ends the check
// before port and user are looked at. AProxy is reset first, so a failure leaves no earlier proxy
// in it.
bool DecideProxy(const TProxyChoice& AChoice, const std::function<bool(QString&)>& APassword,
                 TProxySettings& AProxy, QString& AError) {
    AError.clear();
    AProxy = TProxySettings();
    const QString host = AChoice.Host.trimmed();
    if (host.isEmpty())
        return true;
    if (!CheckProxyHost(host, AError))
        return false;
    if (AChoice.Port < 1 || AChoice.Port > 65535) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "端口 %1 无效")).arg(AChoice.Port);
        return false;
    }
    QString password;
    // The password is asked for only when there is a user name and a way to ask. If APassword
    // returns false the whole decision fails, and this branch adds no text to AError.
    if (!AChoice.User.trimmed().isEmpty() && APassword && !APassword(password))
        return false;
    AProxy = HttpProxy(host, AChoice.Port, AChoice.User, password);
    return true;
}

TProxyChoice StoredProxyChoice(const TIniFile& AIni) {
    return {StoredSettings::ProxyHost.Read(AIni).trimmed(), StoredSettings::ProxyPort.Read(AIni),
            StoredSettings::ProxyUser.Read(AIni).trimmed()};
}

// A blank choice gives ADefault unchanged. Otherwise the path is trimmed and tidied: "
// /music//new/../songs/ " becomes "/music/songs".
QString ChosenSaveDir(const QString& AChosen, const QString& ADefault) {
    const QString chosen = AChosen.trimmed();
    return chosen.isEmpty() ? ADefault : QDir::cleanPath(chosen);
}

// Jobs is not read from the settings here; it keeps the value TRunChoices starts with.
TRunChoices StoredRunChoices(const TIniFile& AIni) {
    TRunChoices choices;
    choices.SaveDir = ChosenSaveDir(StoredSettings::SaveDir.Read(AIni), DefaultSaveDir());
    choices.SkipExisting = StoredSettings::SkipExisting.Read(AIni);
    choices.WriteTags = StoredSettings::WriteTags.Read(AIni);
    choices.SaveLyrics = StoredSettings::SaveLyrics.Read(AIni);
    choices.SavePlaylist = StoredSettings::SavePlaylist.Read(AIni);
    choices.NamePattern = StoredSettings::NamePattern.Read(AIni);
    choices.Quality = StoredSettings::Quality.Read(AIni);
    return choices;
}

TRunOptions RunOptionsOf(const TRunChoices& AChoices, const TProxySettings& AProxy, const TServiceConfig& AService,
                         const QString& APlaylistName) {
    TRunOptions options;
    options.SaveDir = AChoices.SaveDir;
    options.MaxJobs = AChoices.Jobs;
    options.SkipExisting = AChoices.SkipExisting;
    options.WriteTags = AChoices.WriteTags;
    options.SaveLyrics = AChoices.SaveLyrics;
    // A run begun before the list's name is known writes no playlist file
    // unless it is named later (TDownloadRun::NamePlaylist).
    if (AChoices.SavePlaylist)
        options.PlaylistName = APlaylistName;
    options.Pattern = StoredSettings::NamePatternOf(AChoices.NamePattern);
    // A stored value out of range is the standard quality.
    options.Quality = AChoices.Quality == 1   ? TQuality::High
                      : AChoices.Quality == 2 ? TQuality::Lossless
                                              : TQuality::Standard;
    options.Proxy = AProxy;
    options.Service = AService;
    return options;
}

bool MakeSaveDir(const TRunOptions& AOptions, QString& AError) {
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // this can be called before every run.
    if (QDir().mkpath(AOptions.SaveDir))
        return true;
    AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法创建保存目录：%1")).arg(QDir::toNativeSeparators(AOptions.SaveDir));
    return false;
}

void TRunSpeed::Read(qint64 ABytes, qint64 ANowMs) {
    // A reading under 200 ms after the last one is dropped without moving the base, so its bytes
    // count in the next one.
    if (ANowMs - FLastAt < 200)
        return;
    const double current = double(ABytes - FLastBytes) * 1000.0 / double(ANowMs - FLastAt);
    // A running average that smooths jumps: at 1,000,000 bytes a second, a reading of 2,000,000
    // moves it to 1,300,000. While FLastAt is 0 there is no earlier speed to blend in.
    FSpeed = FLastAt == 0 ? current : 0.7 * FSpeed + 0.3 * current;
    FLastBytes = ABytes;
    FLastAt = ANowMs;
}

double TRunSpeed::BytesPerSecond() const {
    // A byte count lower than the one before makes the speed negative; callers then get 0.
    return std::max(0.0, FSpeed);
}

TRunSong RunSongOf(const TSongRecord& ASong) {
    // The values are matched to TRunSong's fields by position. Several are strings, so a swapped
    // pair would still compile.
    return {ASong.SongName, ASong.Singer, ASong.Hash, ASong.DurationMs, ASong.HighHash, ASong.LosslessHash};
}

QString ListPlaylist(const QString& ALink, const TFetchSetup& ASetup, TDspMsg AMsg, TDspInfo APage,
                     std::function<void(const QList<TSongRecord>&)> ASongs) {
    TClient client;
    client.Service = ASetup.Service;
    client.Fproxy = ASetup.Proxy;
    client.ChangeProxy();
    client.ListStop = ASetup.Stop;
    client.SetDspMsg(std::move(AMsg));
    client.SetDspInfo(std::move(APage));
    client.DspSongs = std::move(ASongs);
    // The proxy, stop token and callbacks must be in place before GetOne, which does the fetch and
    // uses them. The name is read from the client only after it returns.
    client.GetOne(ALink);
    return client.PlaylistName;
}
