#pragma once
// What the window and the command line set up alike: the proxy of the user's
// choice, the options of a download run and the client that lists a playlist.
// Each face gathers the choices its own way (the window from 配置, the command
// line from the settings file under its flags) and says what went wrong in its
// own place.
#include "client/DownloadRun.h"
#include "client/ServiceConfig.h"
#include "client/SongPage.h"
#include "net/uSimpleClass.h"
#include "platform/CookieFile.h"
#include "platform/NetHttpClient.h"

#include <QString>

#include <functional>
#include <memory>

class TCancelToken;
class TIniFile;

// A proxy as the user gives it: no host, no proxy.
struct TProxyChoice {
    QString Host;
    int Port = 0;
    QString User;
};

// The proxy of AChoice in AProxy. The password is asked of APassword only for
// a usable host with a user; it returns false when none can be had (having
// said why itself). False, with the reason in AError, when the host or the
// port cannot be used; AError stays empty when the password failed.
bool DecideProxy(const TProxyChoice& AChoice, const std::function<bool(QString&)>& APassword,
                 TProxySettings& AProxy, QString& AError);

// The proxy the settings file holds (the window's 配置).
TProxyChoice StoredProxyChoice(const TIniFile& AIni);

// The choices of 配置 a run takes.
struct TRunChoices {
    QString SaveDir; // the folder itself, never empty
    int Jobs = KSongsAtOnce;
    bool SkipExisting = false;
    bool WriteTags = true;
    bool SaveLyrics = false;
    bool SavePlaylist = true;
    int NamePattern = 0; // as stored, see StoredSettings::NamePatternOf
    int Quality = 0;     // as stored: 0 标准, 1 高品, 2 无损
};

// The folder a save-folder choice stands for: the chosen one, cleaned, or,
// when none is chosen (empty or blank), ADefault.
QString ChosenSaveDir(const QString& AChosen, const QString& ADefault);

// The choices the settings file holds.
TRunChoices StoredRunChoices(const TIniFile& AIni);

// A run's options for these choices, its proxy and service. APlaylistName:
// the list's name as far as known; written only when the choices save a
// playlist.
TRunOptions RunOptionsOf(const TRunChoices& AChoices, const TProxySettings& AProxy, const TServiceConfig& AService,
                         const QString& APlaylistName);

// Makes AOptions.SaveDir; false with the message for the user when it cannot.
bool MakeSaveDir(const TRunOptions& AOptions, QString& AError);

// A listed song as a run takes it.
TRunSong RunSongOf(const TSongRecord& ASong);

// A run's speed from readings of its bytes, smoothed so that the figure does
// not jump: a reading 200 ms or more after the last one moves it.
class TRunSpeed {
public:
    // ABytes: the run's bytes at ANowMs, the time since the run began.
    void Read(qint64 ABytes, qint64 ANowMs);
    // Bytes per second, never below 0.
    double BytesPerSecond() const;

private:
    qint64 FLastBytes = 0;
    qint64 FLastAt = 0; // ms, of the last reading that counted
    double FSpeed = 0;
};

// The user's own sign-in in AText (a cookies file or a Cookie header, as
// platform/CookieFile reads them), for AService's hosts.
TCookiesRead ReadSignIn(const QString& AText, const TServiceConfig& AService);
// The text of a cookies file given by the user (UTF-8, at most 16 MiB); false
// with the message for the user when it cannot be read.
bool ReadSignInFile(const QString& APath, QString& AText, QString& AError);
// What a sign-in holds, for the user: "<n> 个 Cookie", never a value.
QString SignInSummary(const TCookiesRead& ARead);

// What the fetch of a playlist is given.
struct TFetchSetup {
    TProxySettings Proxy;
    TServiceConfig Service;
    // Ends the reading of the list (a new fetch, closing, a quit signal).
    std::shared_ptr<TCancelToken> Stop;
};

// Lists the playlist behind ALink (or a message holding it) on this thread:
// the client's messages go to AMsg, the share page's text to APage, the
// songs of the list request as records to ASongs. Gives the playlist's name;
// an error the client raises passes on.
QString ListPlaylist(const QString& ALink, const TFetchSetup& ASetup, TDspMsg AMsg, TDspInfo APage,
                     std::function<void(const QList<TSongRecord>&)> ASongs);
