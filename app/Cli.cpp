// The command-line face: the playlist fetched on a thread of its own while the
// event loop waits for it or for a quit signal, the listing on stdout, the
// download run with the stored settings under the flags.
#include "app/Cli.h"

#include "app/BackgroundWork.h"
#include "app/CliRun.h"
#include "app/CliScreen.h"
#include "app/RunSetup.h"
#include "app/ServiceSettings.h"
#include "app/TimeText.h"
#include "client/AnswerKeeper.h"
#include "app/Translation.h"
#include "client/SongPage.h"
#include "platform/CancelToken.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/NetHttpClient.h"
#include "platform/OsCalls.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"
#include "platform/SecretStore.h"
#include "platform/TransferThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

struct TFetched {
    bool Ok = false;
    QList<TSongRecord> Songs;
    QString Name; // the playlist's name
};

// The playlist behind ALink; its messages and any failure reach ASay on
// this thread, in order. A quit signal stops the fetch, the reading of a
// long list included.
TFetched FetchPlaylist(const QString& ALink, const TProxySettings& AProxy, const TServiceConfig& AService,
                       TCliSignals& ASignals, const std::function<void(const QString&)>& ASay) {
    TFetched fetched;
    QEventLoop loop;
    const auto stop = std::make_shared<TCancelToken>();
    std::thread worker([&fetched, &loop, &ASay, ALink, AProxy, AService, stop] {
        const auto say = [&loop, &ASay](const QString& AMsg) {
            TQLog::Instance().Post(llError, AMsg);
            QMetaObject::invokeMethod(&loop, [&ASay, AMsg] { ASay(AMsg); }, Qt::QueuedConnection);
        };
        try {
            // The page's songs, then those of each page of the list.
            fetched.Name = ListPlaylist(
                ALink, {AProxy, AService, stop}, say,
                [&fetched](const QString& APage) { fetched.Songs += ReadSongPage(APage); },
                [&fetched](const QList<TSongRecord>& ASongs) { fetched.Songs += ASongs; });
            fetched.Ok = true;
        } catch (const EAbort&) {
            // Already told through DspMsg.
        } catch (const Exception& E) {
            say(QStringLiteral("歌单打开失败：") + E.Message());
        } catch (const std::exception& E) {
            say(QStringLiteral("歌单打开失败：") + QString::fromUtf8(E.what()));
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    ASignals.OnSignal = [stop] {
        stop->Cancel();
        NetHttpAbortAll();
    };
    loop.exec();
    worker.join();
    ASignals.OnSignal = nullptr;
    if (fetched.Ok && fetched.Songs.isEmpty()) {
        ASay(QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单里没有歌曲")));
        fetched.Ok = false;
    }
    return fetched;
}

void PrintList(const QList<TSongRecord>& ASongs, bool AJson) {
    if (AJson) {
        QJsonArray array;
        for (int i = 0; i < ASongs.size(); ++i) {
            const TSongRecord& song = ASongs.at(i);
            array.append(QJsonObject{{QStringLiteral("index"), i},
                                     {QStringLiteral("name"), song.SongName},
                                     {QStringLiteral("singer"), song.Singer},
                                     {QStringLiteral("duration"), song.Duration},
                                     {QStringLiteral("seconds"), ListedSeconds(song.DurationMs)},
                                     {QStringLiteral("hash"), song.Hash}});
        }
        CliPrint(stdout, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return;
    }
    QString text;
    for (int i = 0; i < ASongs.size(); ++i) {
        const TSongRecord& song = ASongs.at(i);
        text += QString::number(i) + QLatin1Char('\t') + song.SongName + QLatin1Char('\t') + song.Singer +
                QLatin1Char('\t') + DurationShown(song.Duration) + QLatin1Char('\t') + song.Hash + QLatin1Char('\n');
    }
    CliPrint(stdout, text);
}

// The proxy password: from the environment, else the secret store, else
// asked on the terminal. False when none can be had.
bool ProxyPassword(const QString& AUser, const QString& AHost, QString& APassword) {
    const QByteArray fromEnv = qgetenv("TIVREL_PROXY_PASSWORD");
    if (!fromEnv.isEmpty()) {
        APassword = QString::fromLocal8Bit(fromEnv);
        return true;
    }
    const TSecretAnswer stored = ReadSecretNow(ProxyPasswordKey(), 5000);
    if (stored.End == TSecretEnd::Ok) {
        APassword = stored.Value;
        return true;
    }
    std::string line;
    if (OsReadHiddenLine(Tr("CommandLine", "代理 %1@%2 的密码：").arg(AUser, AHost).toStdString(), line)) {
        APassword = QString::fromUtf8(line.data(), int(line.size()));
        std::fill(line.begin(), line.end(), '\0');
        return true;
    }
    // The secret store's own words in brackets.
    CliPrint(stderr, (stored.Error.isEmpty()
                          ? Tr("CommandLine", "代理需要密码：请设置环境变量 TIVREL_PROXY_PASSWORD，或在窗口里保存代理密码")
                          : Tr("CommandLine", "代理需要密码：请设置环境变量 TIVREL_PROXY_PASSWORD，或在窗口里保存代理密码（%1）")
                                .arg(stored.Error)) +
                         QLatin1Char('\n'));
    return false;
}

// The window's stored proxy under --proxy and --proxy-user. False, with the
// reason on stderr, when it cannot be used.
bool CliProxy(const TCommandLine& ACmd, const TIniFile& AIni, TProxySettings& AProxy) {
    TProxyChoice choice = StoredProxyChoice(AIni);
    if (ACmd.ProxySet) {
        choice.Host = ACmd.ProxyHost;
        choice.Port = ACmd.ProxyPort;
    }
    if (ACmd.ProxyUserSet)
        choice.User = ACmd.ProxyUser;
    QString error;
    if (DecideProxy(choice, [&choice](QString& APassword) { return ProxyPassword(choice.User, choice.Host, APassword); },
                    AProxy, error))
        return true;
    if (!error.isEmpty())
        CliPrint(stderr, Tr("CommandLine", "设置里的代理无法使用：%1").arg(TrMessage(error)) + QLatin1Char('\n'));
    return false;
}

// The user's sign-in: the file of --cookies, else what the window stored.
// False, with the reason on stderr, when the file cannot be used.
bool CliSignIn(const TCommandLine& ACmd, TServiceConfig& AService) {
    if (ACmd.CookiesFile.isEmpty()) {
        const TSecretAnswer stored = ReadSecretNow(SignInKey(), 5000);
        if (stored.End != TSecretEnd::Ok || stored.Value.isEmpty())
            return true;
        const TCookiesRead read = ReadSignIn(stored.Value, AService);
        if (read.Ok()) {
            AService.SignIn = read.Cookies;
            CliPrint(stderr, Tr("CommandLine", "使用窗口保存的登录信息（%1）").arg(TrMessage(SignInSummary(read))) + QLatin1Char('\n'));
        } else {
            CliPrint(stderr, Tr("CommandLine", "窗口保存的登录信息无法使用（%1），不带登录信息继续").arg(TrMessage(read.Error)) +
                                 QLatin1Char('\n'));
        }
        return true;
    }
    QString text;
    QString error;
    if (!ReadSignInFile(ACmd.CookiesFile, text, error)) {
        CliPrint(stderr, Tr("CommandLine", "--cookies：%1").arg(TrMessage(error)) + QLatin1Char('\n'));
        return false;
    }
    const TCookiesRead read = ReadSignIn(text, AService);
    if (!read.Ok()) {
        CliPrint(stderr, Tr("CommandLine", "--cookies：%1").arg(TrMessage(read.Error)) + QLatin1Char('\n'));
        return false;
    }
    AService.SignIn = read.Cookies;
    CliPrint(stderr, Tr("CommandLine", "使用登录信息（%1）").arg(TrMessage(SignInSummary(read))) + QLatin1Char('\n'));
    return true;
}

// The window's stored choices, read only, under the flags.
TRunChoices CliRunChoices(const TCommandLine& ACmd, const TIniFile& AIni) {
    TRunChoices choices = StoredRunChoices(AIni);
    if (!ACmd.OutputDir.isEmpty())
        choices.SaveDir = QDir::cleanPath(QDir::current().absoluteFilePath(ACmd.OutputDir));
    choices.Jobs = ACmd.Jobs;
    choices.SkipExisting = ACmd.SkipExisting || choices.SkipExisting;
    choices.WriteTags = !ACmd.NoTags && choices.WriteTags;
    choices.SaveLyrics = ACmd.Lyrics || choices.SaveLyrics;
    if (ACmd.Quality >= 0)
        choices.Quality = ACmd.Quality;
    choices.SavePlaylist = !ACmd.NoPlaylist && choices.SavePlaylist;
    if (ACmd.Pattern >= 0)
        choices.NamePattern = ACmd.Pattern;
    return choices;
}

int Download(const TCommandLine& ACmd, const TIniFile& AIni, const TFetched& AFetched,
             const TProxySettings& AProxy, const TServiceConfig& AService, TCliScreen& AScreen,
             TCliSignals& ASignals) {
    const TRunOptions options = RunOptionsOf(CliRunChoices(ACmd, AIni), AProxy, AService, AFetched.Name);
    if (QString error; !MakeSaveDir(options, error))
        AScreen.Line(error);
    if (!ACmd.Quiet)
        AScreen.Line(Tr("CommandLine", "保存到：%1").arg(QDir::toNativeSeparators(options.SaveDir)));
    TCliStyle style;
    style.Quiet = ACmd.Quiet;
    style.Json = ACmd.Json;
    style.PlaylistName = AFetched.Name;
    return RunCliDownload(AFetched.Songs, options, style, AScreen, ASignals);
}

// --verbose: each request's hop on AScreen, posted to the thread of the
// application from the thread that made it.
void WatchRequests(const std::shared_ptr<TCliScreen>& AScreen) {
    NetHttpWatchRequests([AScreen](const QString& AMethod, const QUrl& AUrl, int AStatus, const QString& AError) {
        // Put into words on the application's thread, where the texts are translated.
        const QString address = MaskedAddress(AUrl);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [AScreen, AMethod, address, AStatus, AError] {
                AScreen->Line(AStatus > 0 ? Tr("CommandLine", "请求 %1 %2 → %3")
                                                .arg(AMethod, address, QString::number(AStatus))
                                          : Tr("CommandLine", "请求 %1 %2 → 没有回答（%3）").arg(AMethod, address, AError));
            },
            Qt::QueuedConnection);
    });
}

int RunCommand(const TCommandLine& ACmd, TServiceConfig AService) {
    TCliSignals quit;
    // The live area: a download, on a terminal that can take it, unless asked not to.
    const bool live = ACmd.Action == TCommandLine::Download && !ACmd.Quiet && !ACmd.NoProgress &&
                      OsStderrIsTerminal() && qgetenv("TERM") != "dumb";
    const auto screen = std::make_shared<TCliScreen>(stderr, live);
    if (ACmd.Verbose)
        WatchRequests(screen);
    struct TUnwatch {
        ~TUnwatch() { NetHttpWatchRequests(nullptr); }
    } unwatch;
    TQWorkers::Instance().SetMaxWorkers(10);
    // Appended to the window's log: a start-up rotation per call would push
    // the window's logs out of the kept ones (rotation by size still holds).
    try {
        auto writer = std::make_unique<TQLogFileWriter>();
        writer->CreateMode = lcmAppend;
        TQLog::Instance().SetDefaultWriter(std::move(writer));
    } catch (const std::exception& E) {
        CliPrint(stderr, Tr("CommandLine", "无法写日志：%1").arg(TrMessage(QString::fromUtf8(E.what()))) + QLatin1Char('\n'));
    }
    // The window's stored choices, read once; the command line never writes
    // them (the batch ends without a commit).
    TIniFile ini(SettingsFilePath());
    const TIniBatch reading(ini);
    QList<TServiceEntry> addresses;
    AService = ServiceOfSettings(ini, AService, &addresses);
    for (const QString& problem : ServiceProblems(addresses))
        screen->Line(problem);
    TProxySettings proxy;
    if (!CliProxy(ACmd, ini, proxy))
        return quit.Signal() != 0 ? quit.ExitCode() : 2;
    if (!CliSignIn(ACmd, AService))
        return 2;
    // GetOne finds the link in a pasted share message itself. Quiet, its
    // messages are told only when it fails.
    QStringList held;
    const TFetched fetched = FetchPlaylist(ACmd.Link, proxy, AService, quit, [&](const QString& AMsg) {
        if (ACmd.Quiet)
            held.append(AMsg);
        else
            screen->Line(AMsg);
    });
    if (quit.Signal() != 0)
        return quit.ExitCode();
    if (!fetched.Ok) {
        for (const QString& line : held)
            screen->Line(line);
        return 2;
    }
    if (ACmd.Action == TCommandLine::List) {
        PrintList(fetched.Songs, ACmd.Json);
        return 0;
    }
    return Download(ACmd, ini, fetched, proxy, AService, *screen, quit);
}

} // namespace

int RunCli(const TCommandLine& ACmd, int argc, char** argv, const TServiceConfig& AService) {
    QCoreApplication::setApplicationName(QStringLiteral("tivrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIVREL_VERSION));
    QCoreApplication app(argc, argv);
    DecideFileMode(ACmd.FileMode);
    UseUiLanguageInForce(ACmd.Lang);
    if (ACmd.Action == TCommandLine::PrintService) {
        TIniFile ini(SettingsFilePath());
        QList<TServiceEntry> addresses;
        ServiceOfSettings(ini, AService, &addresses);
        CliPrint(stdout, Tr("CommandLine", "设置文件：%1").arg(QDir::toNativeSeparators(SettingsFilePath())) +
                             QLatin1Char('\n') + ServiceText(addresses));
        return 0;
    }
    TServiceConfig service = AService;
    if (!ACmd.KeepAnswersDir.isEmpty())
        service.Answers = std::make_shared<TAnswerKeeper>();
    int rc = RunCommand(ACmd, service);
    if (service.Answers) {
        const QString dir = QDir::current().absoluteFilePath(ACmd.KeepAnswersDir);
        QString error;
        if (service.Answers->WriteTo(dir, error)) {
            const QString where = QDir::toNativeSeparators(dir);
            CliPrint(stderr, (service.Answers->LeftOut() > 0
                                  ? Tr("CommandLine", "已把 %1 个无法使用的回答保存到 %2（另有 %3 个超过上限未保存）")
                                        .arg(QString::number(service.Answers->Kept()), where,
                                             QString::number(service.Answers->LeftOut()))
                                  : Tr("CommandLine", "已把 %1 个无法使用的回答保存到 %2").arg(QString::number(service.Answers->Kept()), where)) +
                                 QLatin1Char('\n'));
        } else {
            CliPrint(stderr, Tr("CommandLine", "--keep-answers：%1").arg(TrMessage(error)) + QLatin1Char('\n'));
            rc = rc == 0 ? 2 : rc;
        }
    }
    StopBackgroundWork(30000);
    return rc;
}
