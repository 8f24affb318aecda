// The command-line face as a process (tests/cli/CliFixture.h): listing,
// downloading with the stored settings and the flags, usage errors, the
// proxy, quit signals.
#include "tests/cli/CliFixture.h"
#include "tests/support/FakeService.h"
#include "tests/support/MpegFrames.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/TinyProxy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <signal.h>

namespace {

TEST_F(CliFixture, ListsTheSongsAsLinesAndAsJson) {
    const TRunResult lines = Run({QStringLiteral("list"), Link()});
    EXPECT_EQ(lines.Code, 0) << lines.Err.toStdString();
    EXPECT_EQ(lines.Out, QStringLiteral("0\t歌一\t甲\t3分20秒\taaa1\n"
                                        "1\tSong Two\t乙\t1分5秒\tbbb2\n"
                                        "2\tSong Three\t丙\t0分7秒\tccc3\n"));
    EXPECT_TRUE(lines.Err.contains(QStringLiteral("总计曲目：3 首"))) << lines.Err.toStdString();

    const TRunResult json = Run({QStringLiteral("list"), Link(), QStringLiteral("--json")});
    EXPECT_EQ(json.Code, 0) << json.Err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.Out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
    ASSERT_TRUE(doc.isArray());
    const QJsonArray songs = doc.array();
    ASSERT_EQ(songs.size(), 3);
    const char* durations[] = {"3分20秒", "1分5秒", "0分7秒"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject song = songs.at(i).toObject();
        EXPECT_EQ(song.value(QStringLiteral("index")).toInt(-1), i);
        EXPECT_EQ(song.value(QStringLiteral("name")).toString(), Q(List[size_t(i)].Name));
        EXPECT_EQ(song.value(QStringLiteral("singer")).toString(), Q(List[size_t(i)].Singer));
        EXPECT_EQ(song.value(QStringLiteral("duration")).toString(), QString::fromUtf8(durations[i]));
        EXPECT_TRUE(song.value(QStringLiteral("seconds")).isDouble());
        EXPECT_EQ(song.value(QStringLiteral("seconds")).toDouble(), List[size_t(i)].Seconds);
        EXPECT_EQ(song.value(QStringLiteral("hash")).toString(), Q(List[size_t(i)].Hash));
    }
}

// A playlist longer than its page: "list" prints every song, the page's and
// those of the list request's pages.
TEST_F(CliFixture, ListsTheWholePlaylistPageByPage) {
    std::vector<TFakeSong> all;
    for (int i = 0; i < 230; ++i)
        all.push_back({"h" + std::to_string(i), "歌" + std::to_string(i), "甲", 60});
    Songs.ServePage("/share/whole", std::vector<TFakeSong>(all.begin(), all.begin() + 100));
    Svc.ServeRedirect("/s/whole", Svc.Url(QStringLiteral("/share/whole?global_collection_id=c_1")).toStdString());
    Songs.ServeList(all, "长歌单");
    const TRunResult result = Run({QStringLiteral("list"), Svc.Url(QStringLiteral("/s/whole"))});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    const QStringList lines = result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 230) << result.Err.toStdString();
    for (int i = 0; i < 230; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("%1\t歌%1\t甲\t1分0秒\th%1").arg(i));
    EXPECT_TRUE(result.Err.contains(QStringLiteral("歌单：长歌单\n"))) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("总计曲目：230 首"))) << result.Err.toStdString();
    EXPECT_EQ(Songs.ListPagesAsked(), (std::vector<int>{1, 2, 3}));
}

struct TDownloadCase {
    const char* Name;
    const char* Ini; // the stored settings ("" none); <TMP> is the temp folder
    std::vector<const char*> Args;
    const char* FailingHash; // its audio answers 404 ("" none)
    const char* Dir;         // where the files are expected, under the temp folder
    std::vector<const char*> Files;
    int Code;
    const char* Summary;
};

void PrintTo(const TDownloadCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class CliDownload : public CliFixture, public ::testing::WithParamInterface<TDownloadCase> {};

TEST_P(CliDownload, SavesTheSongsAsTheWindowWould) {
    const TDownloadCase& c = GetParam();
    QByteArray ini = QByteArray(c.Ini).replace("<TMP>", Tmp.path().toUtf8());
    if (!ini.isEmpty()) {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    if (*c.FailingHash)
        Songs.SetAudio(c.FailingHash, TFakeSongs::TAudio::Status404);
    QStringList args{QStringLiteral("download"), Link()};
    for (const char* arg : c.Args)
        args.append(QString::fromUtf8(arg));

    const TRunResult result = Run(args);
    EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
    QStringList expected;
    for (const char* name : c.Files)
        expected.append(QString::fromUtf8(name));
    expected.sort();
    EXPECT_EQ(FilesIn(QString::fromUtf8(c.Dir)), expected) << result.Err.toStdString();
    for (const TFakeSong& song : List) {
        QFile file(Path(QString::fromUtf8(c.Dir)) + "/" + Q(song.Name) + ".mp3");
        if (song.Hash != c.FailingHash && file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(AudioAfterTag(file.readAll()).toStdString(), TFakeSongs::AudioBytes(song.Hash));
        }
    }
    EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Summary))) << result.Err.toStdString();
    if (*c.FailingHash) {
        EXPECT_TRUE(result.Err.contains(QStringLiteral("下载失败的歌曲：\n  Song Two.mp3："))) << result.Err.toStdString();
    }
    // The command line never writes the settings.
    QFile stored(IniPath());
    EXPECT_EQ(stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray(), ini);
    EXPECT_TRUE(result.Out.isEmpty()) << result.Out.toStdString();
}

const char* const KStoredIni = "[Main]\n保存目录=<TMP>/stored\n跳过已下载=0\n文件名格式=1\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDownload,
    ::testing::Values(
        TDownloadCase{"OneSongFails", "", {"--output", "out", "--jobs", "2"}, "bbb2", "out",
                      {"歌一.mp3", "Song Three.mp3", "歌单.m3u8"}, 1, "下载结束：成功 2 首，失败 1 首"},
        TDownloadCase{"StoredFolderAndPattern", KStoredIni, {}, "", "stored",
                      {"甲 - 歌一.mp3", "乙 - Song Two.mp3", "丙 - Song Three.mp3", "歌单.m3u8"}, 0, "全部下载完成"},
        TDownloadCase{"NoTagsAndLyrics", "", {"--output", "out", "--no-tags", "--lyrics"}, "", "out",
                      {"歌一.lrc", "歌一.mp3", "Song Two.mp3", "Song Three.mp3", "歌单.m3u8"}, 0, "全部下载完成"},
        TDownloadCase{"FlagsOverStored", KStoredIni, {"--output", "out", "--pattern", "歌名", "--jobs", "1"}, "",
                      "out", {"歌一.mp3", "Song Two.mp3", "Song Three.mp3", "歌单.m3u8"}, 0, "全部下载完成"},
        TDownloadCase{"NoPlaylist", "", {"--output", "out", "--no-playlist"}, "", "out",
                      {"歌一.mp3", "Song Two.mp3", "Song Three.mp3"}, 0, "全部下载完成"},
        TDownloadCase{"PlaylistOffInTheWindow", "[Main]\n保存播放列表=0\n", {"--output", "out"}, "", "out",
                      {"歌一.mp3", "Song Two.mp3", "Song Three.mp3"}, 0, "全部下载完成"}),
    [](const ::testing::TestParamInfo<TDownloadCase>& AInfo) { return std::string(AInfo.param.Name); });

// --quality lossless: a song whose record names its FLAC is saved as a
// tagged FLAC; one whose FLAC must be paid for is saved as MP3, and the line
// of the song says so.
TEST_F(CliFixture, LosslessSavesAFlacAndFallsBackToMp3WhereRefused) {
    const std::string flacSong = "F1AC0000F1AC0000F1AC0000F1AC0001";
    const std::string paidSong = "F1AC0000F1AC0000F1AC0000F1AC0002";
    Svc.ServeText("/share/lossless",
                  "<script>var list=[\n"
                  "{\"hash\":\"" + flacSong + "\",\"song_name\":\"无损歌\",\"author_name\":\"甲\",\"timelength\":5000,"
                  "\"sqhash\":\"" + flacSong + "S\"},\n"
                  "{\"hash\":\"" + paidSong + "\",\"song_name\":\"付费歌\",\"author_name\":\"乙\",\"timelength\":5000,"
                  "\"sqhash\":\"" + paidSong + "S\"},\n];</script>");
    Songs.SetAudioBytes(flacSong + "S", TFakeSongs::DataFile("silence.flac"));
    Songs.SetData(paidSong + "S", TFakeSongs::TData::Paid);
    const TRunResult result = Run({QStringLiteral("download"), Svc.Url(QStringLiteral("/share/lossless")),
                                   QStringLiteral("--output"), QStringLiteral("out"), QStringLiteral("--quality"),
                                   QStringLiteral("lossless")});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(FilesIn(QStringLiteral("out")),
              (QStringList{QStringLiteral("付费歌.mp3"), QStringLiteral("无损歌.flac"), QStringLiteral("歌单.m3u8")}))
        << result.Err.toStdString();
    QFile flac(Path(QStringLiteral("out")) + QStringLiteral("/无损歌.flac"));
    ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
    const QByteArray bytes = flac.readAll();
    EXPECT_TRUE(bytes.startsWith("fLaC"));
    EXPECT_TRUE(bytes.contains(QByteArray("SONG_HASH=") + QByteArray::fromStdString(flacSong)));
    EXPECT_TRUE(result.Err.contains(QStringLiteral("「付费歌」无损不可用，已保存标准音质"))) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("全部下载完成"))) << result.Err.toStdString();
}

TEST_F(CliFixture, BadUsageAndUnreadablePlaylistsExitTwo) {
    // Usage: a usage error, told on one line followed by where the usage is.
    const struct {
        QStringList Args;
        const char* Says;
        bool Usage;
    } cases[] = {
        {{"list", "不是链接"}, "歌单打开失败", false},
        {{"list", Svc.Url(QStringLiteral("/nothing-here"))}, "歌单打开失败", false},
        {{"download"}, "download 后面要跟歌单分享链接", true},
        {{"download", Link(), "--jobs", "11"}, "--jobs 要在 1 到 10 之间", true},
        {{"download", Link(), "--pattern", "歌名 - 歌手"}, "--pattern 只能是", true},
        {{"list", Link(), "--output", "out"}, "--output 只用于 download", true},
        {{"list", Link(), "--no-progress"}, "--no-progress 只用于 download", true},
        {{"download", Link(), "-q", "--verbose"}, "--quiet 和 --verbose 只能选一个", true},
        {{"list", Link(), "--nope"}, "不认识的选项：--nope", true},
        {{"list", Link(), "--proxy", "socks5://127.0.0.1:1080"}, "只支持 HTTP 代理", true},
        {{"download", Link(), "--proxy", "http://127.0.0.1"}, "代理地址缺少端口", true},
        {{"download", Link(), "--proxy", "http://u:secret@127.0.0.1:8080"}, "代理地址里不能带用户名或密码", true},
        {{"download", Link(), "--proxy", "http://127.0.0.1:8080/path"}, "代理地址只能有主机和端口", true},
        {{"--proxy", "http://127.0.0.1:8080"}, "--proxy 只用于 list 和 download", true},
        {{"--json"}, "--json 只用于 list 和 download。", true},
        {{"list", Link(), "--lyrics"}, "--lyrics 只用于 download", true},
        {{"list", Link(), "--no-playlist"}, "--no-playlist 只用于 download", true},
        {{"list", Link(), "--quality", "lossless"}, "--quality 只用于 download", true},
        {{"download", Link(), "--quality", "无损"}, "--quality 只能是 standard、high 或 lossless：无损", true},
        {{"download", Link(), "--quality", "flac"}, "--quality 只能是 standard、high 或 lossless：flac", true},
    };
    const QString usageLine =
        QStringLiteral("用法见 ") + QFileInfo(QStringLiteral(TIVREL_TEST_FACE)).fileName() + QStringLiteral(" --help");
    for (const auto& c : cases) {
        const TRunResult result = Run(c.Args);
        EXPECT_EQ(result.Code, 2) << c.Args.join(' ').toStdString() << "\n" << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Says))) << result.Err.toStdString();
        EXPECT_TRUE(result.Out.isEmpty()) << result.Out.toStdString();
        if (c.Usage) {
            const QStringList lines = result.Err.split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 3) << result.Err.toStdString(); // two lines and the last line's end
            EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.Says))) << result.Err.toStdString();
            EXPECT_EQ(lines[1], usageLine);
            EXPECT_TRUE(lines[2].isEmpty());
        }
    }
    EXPECT_TRUE(FilesIn(QStringLiteral("out")).isEmpty());
}

// A command-line run appends to the log the window left, rotating nothing at
// start, so the window's logs stay among the kept ones.
TEST_F(CliFixture, ACommandLineRunAppendsToTheLog) {
    const QString name = QFileInfo(QStringLiteral(TIVREL_TEST_FACE)).fileName();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("Logs"))));
    const QString log = Path(QStringLiteral("Logs/") + name + QStringLiteral(".log"));
    const QString windowLine = QStringLiteral("[2026-01-02]\r\n[03:04:05.006][1][MESSAGE]:窗口的日志\r\n");
    QByteArray before("\xFF\xFE", 2);
    before.append(reinterpret_cast<const char*>(windowLine.utf16()), windowLine.size() * 2);
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(before), before.size());
    }
    for (int run = 0; run < 2; ++run) {
        const TRunResult result = Run({QStringLiteral("list"), Link()});
        ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    }
    EXPECT_EQ(FilesIn(QStringLiteral("Logs")), QStringList{name + QStringLiteral(".log")});
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    ASSERT_TRUE(after.startsWith(before));
    const QByteArray added = after.mid(before.size());
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(added.constData()), added.size() / 2);
    EXPECT_EQ(text.count(QStringLiteral("总计曲目：3 首")), 2) << text.toStdString();
}

// A download into out/ through the proxy at APort as user "tivrel".
QStringList ProxyDownload(const QString& ALink, int APort) {
    return {QStringLiteral("download"),      ALink,
            QStringLiteral("--output"),      QStringLiteral("out"),
            QStringLiteral("--proxy"),       QStringLiteral("http://127.0.0.1:%1").arg(APort),
            QStringLiteral("--proxy-user"),  QStringLiteral("tivrel")};
}

// Through a proxy with a login: the password comes from the environment (no
// terminal here to ask on), never from the command line; without one the
// program says where to put it and asks the service nothing.
TEST_F(CliFixture, DownloadsThroughTheProxyOfTheFlags) {
    TTinyProxy proxy(QStringLiteral("tivrel"), QStringLiteral("Pw-4711-secret"));
    ASSERT_TRUE(proxy.Running()) << proxy.Problem().toStdString();
    const QStringList args = ProxyDownload(Link(), proxy.Port());

    const TRunResult refused = Run(args);
    EXPECT_EQ(refused.Code, 2) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("TIVREL_PROXY_PASSWORD"))) << refused.Err.toStdString();
    EXPECT_TRUE(Svc.Requests().empty());

    ExtraEnv.insert(QStringLiteral("TIVREL_PROXY_PASSWORD"), QStringLiteral("Pw-4711-secret"));
    const TRunResult result = Run(args);
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(FilesIn(QStringLiteral("out")).size(), 4) << result.Err.toStdString(); // three songs, the playlist
    const int tunnels = proxy.Log().count(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(QUrl(Svc.BaseUrl()).port()));
    EXPECT_GE(tunnels, 2) << proxy.Log().toStdString();
    EXPECT_FALSE(result.Err.contains(QStringLiteral("Pw-4711-secret")));
}

// On a terminal (script(1) gives the program one): the proxy password asked
// without echo, the songs' lines above the live area.
TEST_F(CliFixture, OnATerminalTheProgressRedrawsAndThePasswordIsAsked) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "script(1) of util-linux is not installed";
    TTinyProxy proxy(QStringLiteral("tivrel"), QStringLiteral("Pw-4711-secret"));
    ASSERT_TRUE(proxy.Running()) << proxy.Problem().toStdString();
    const QStringList args = QStringList{QStringLiteral(TIVREL_TEST_FACE)} + ProxyDownload(Link(), proxy.Port()) +
                             QStringList{QStringLiteral("--data-dir"), Tmp.path()};
    QProcess proc;
    proc.setProcessEnvironment(Environment());
    proc.setWorkingDirectory(Tmp.path());
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"), args.join(QLatin1Char(' ')),
                        QStringLiteral("/dev/null")});
    ASSERT_TRUE(proc.waitForStarted());
    QByteArray seen;
    for (int i = 0; i < 600 && !seen.contains("的密码："); ++i) {
        proc.waitForReadyRead(100);
        seen += proc.readAll();
    }
    ASSERT_TRUE(seen.contains("代理 tivrel@127.0.0.1 的密码：")) << seen.toStdString();
    proc.write("Pw-4711-secret\n");
    ASSERT_TRUE(proc.waitForFinished(120000));
    seen += proc.readAll();
    const QString out = QString::fromUtf8(seen);
    EXPECT_EQ(proc.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Pw-4711-secret"))) << "the password was echoed";
    // Each song's line once, above the area; the area gone before the summary.
    for (const TFakeSong& song : List)
        EXPECT_EQ(out.count(QStringLiteral("下载完成：") + Q(song.Name) + QStringLiteral(".mp3\r\n")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("已完成 0/3 · 失败 0 · "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("(\n|\x1b\\[J)全部下载完成\r\n$")))) << out.toStdString();
    EXPECT_EQ(FilesIn(QStringLiteral("out")).size(), 4); // three songs, the playlist
}

struct TSignalCase {
    const char* Name;
    int Signal;
    int Code;
};

void PrintTo(const TSignalCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class CliQuitSignal : public CliFixture, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(CliQuitSignal, StopsTheRunWithoutPartialFiles) {
    const TSignalCase& c = GetParam();
    Songs.HoldAudio(true);
    QProcess proc;
    Prepare(proc, {QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"),
                   QStringLiteral("--json")});
    ASSERT_TRUE(proc.waitForStarted());
    // Waits (with a generous limit) until the three transfers hang at the gate.
    for (int i = 0; i < 6000 && Songs.Inside() < 3 && !proc.waitForFinished(10); ++i) {
    }
    ASSERT_EQ(Songs.Inside(), 3) << proc.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(proc.processId()), c.Signal), 0);
    const TRunResult result = Finish(proc);
    EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("已停止："))) << result.Err.toStdString();
    EXPECT_TRUE(FilesIn(QStringLiteral("out")).isEmpty()) << FilesIn(QStringLiteral("out")).join(' ').toStdString();
    // --json: each song stopped, one object each in the list's order, then the summary.
    const QStringList lines = result.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << result.Out.toStdString();
    for (int i = 0; i < 3; ++i) {
        const QJsonObject song = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(song.value(QStringLiteral("index")).toInt(-1), i) << lines[i].toStdString();
        EXPECT_EQ(song.value(QStringLiteral("hash")).toString(), Q(List[size_t(i)].Hash));
        EXPECT_EQ(song.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        EXPECT_EQ(song.value(QStringLiteral("bytes")).toDouble(-1), 0);
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines[3].toUtf8()).object();
    EXPECT_TRUE(summary.value(QStringLiteral("summary")).toBool()) << lines[3].toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("stopped")).toInt(), 3);
    EXPECT_EQ(summary.value(QStringLiteral("saved")).toInt(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliQuitSignal,
                         ::testing::Values(TSignalCase{"Interrupt", SIGINT, 130}, TSignalCase{"Terminate", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<TSignalCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace

namespace {

// Whether any file under ADir holds AText, in UTF-8 or in UTF-16 (the log).
QStringList FilesHolding(const QString& ADir, const QString& AText) {
    QStringList found;
    const QByteArray utf8 = AText.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
    QDirIterator it(ADir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16))
            found << file.fileName();
    }
    return found;
}

} // namespace

// --cookies: the song-data requests carry the user's cookies, the audio from
// another host name none; no value reaches the output, the log or any file
// the program writes; a line that does not read stops before any request.
TEST_F(CliFixture, TheCookiesOfTheFlagGoWithTheSongDataAlone) {
    Songs.SetPlayUrlBase("https://localhost:" + std::to_string(Svc.Port()));
    {
        QFile file(Path(QStringLiteral("cookies.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Netscape HTTP Cookie File\n"
                   "127.0.0.1\tFALSE\t/\tFALSE\t0\tkg_mid\tSECRETMIDVALUE\n"
                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\ttoken\tSECRETTOKENVALUE\n"
                   ".example.org\tTRUE\t/\tFALSE\t0\tsid\tSECRETOTHERVALUE\n");
    }
    const TRunResult result = Run({QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"),
                                   QStringLiteral("--cookies"), QStringLiteral("cookies.txt")});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("使用登录信息（2 个 Cookie，已忽略 1 个其他网站的 Cookie）")))
        << result.Err.toStdString();
    int data = 0;
    int audio = 0;
    for (const TRecordedRequest& r : Svc.Requests()) {
        SCOPED_TRACE(r.Target);
        if (r.Path == "/yy/index.php") {
            ++data;
            EXPECT_EQ(r.Header("Cookie"), "kg_mid=SECRETMIDVALUE; token=SECRETTOKENVALUE");
        } else {
            audio += r.Path.rfind("/audio/", 0) == 0;
            EXPECT_EQ(r.Header("Cookie"), "");
        }
    }
    EXPECT_EQ(data, 3);
    EXPECT_EQ(audio, 3);
    for (const char* value : {"SECRETMIDVALUE", "SECRETTOKENVALUE", "SECRETOTHERVALUE"}) {
        EXPECT_FALSE(result.Out.contains(QLatin1String(value)));
        EXPECT_FALSE(result.Err.contains(QLatin1String(value)));
        QFile::remove(Path(QStringLiteral("cookies.txt")));
        EXPECT_EQ(FilesHolding(Tmp.path(), QLatin1String(value)), QStringList());
    }

    Svc.ClearRequests();
    {
        QFile file(Path(QStringLiteral("bad.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1\tFALSE\t/\tFALSE\t0\tkg_mid\tSECRETMIDVALUE\n127.0.0.1 FALSE / FALSE 0 x y\n");
    }
    const TRunResult bad = Run({QStringLiteral("list"), Link(), QStringLiteral("--cookies"), QStringLiteral("bad.txt")});
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("--cookies：Cookie 文件第 2 行无法读取"))) << bad.Err.toStdString();
    EXPECT_TRUE(Svc.Requests().empty());
    const TRunResult missing = Run({QStringLiteral("list"), Link(), QStringLiteral("--cookies"), QStringLiteral("none.txt")});
    EXPECT_EQ(missing.Code, 2);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("--cookies：无法打开 Cookie 文件"))) << missing.Err.toStdString();
}

// The service's addresses from the settings file's section "服务" alone (the
// test copy's own address taken away): the playlist's list request and the
// song data go there; --print-service tells what is in force and from where.
TEST_F(CliFixture, TheServicesAddressesComeFromTheSettingsFile) {
    std::vector<TFakeSong> all;
    for (int i = 0; i < 12; ++i)
        all.push_back({"h" + std::to_string(i), "歌" + std::to_string(i), "甲", 60});
    Songs.ServePage("/share/whole", std::vector<TFakeSong>(all.begin(), all.begin() + 10));
    Songs.ServeList(all, "长歌单");
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[服务]\nsong-data=" + Svc.BaseUrl() + "\nplay-info=" + Svc.BaseUrl() + "\nplaylist-list=" +
                    Svc.BaseUrl() + "/\nshort-link=https://short.example/x\n")
                       .toUtf8());
    }
    ExtraEnv.insert(QStringLiteral("TIVREL_TEST_API_BASE"), QString());
    const TRunResult printed = Run({QStringLiteral("--print-service")});
    EXPECT_EQ(printed.Code, 0) << printed.Err.toStdString();
    EXPECT_TRUE(printed.Out.contains(QStringLiteral("song-data = %1（设置文件“服务”一节）\n").arg(Svc.BaseUrl())))
        << printed.Out.toStdString();
    EXPECT_TRUE(printed.Out.contains(QStringLiteral("playlist-list = %1（设置文件“服务”一节）\n").arg(Svc.BaseUrl())))
        << printed.Out.toStdString();
    EXPECT_TRUE(printed.Out.contains(QRegularExpression(
        QStringLiteral("\nshort-link = https?://[^（]+（内置值；设置文件中的值无效：只能写协议、主机和端口）\n"))))
        << printed.Out.toStdString();
    EXPECT_TRUE(Svc.Requests().empty());

    const TRunResult listed =
        Run({QStringLiteral("list"), Svc.Url(QStringLiteral("/share/whole?global_collection_id=c_1"))});
    EXPECT_EQ(listed.Code, 0) << listed.Err.toStdString();
    EXPECT_EQ(listed.Out.count(QLatin1Char('\n')), 12) << listed.Err.toStdString();
    EXPECT_TRUE(listed.Err.contains(QStringLiteral("设置文件“服务”一节的 short-link 无效"))) << listed.Err.toStdString();
    EXPECT_FALSE(Songs.ListPagesAsked().empty());

    const TRunResult saved = Run({QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out")});
    EXPECT_EQ(saved.Code, 0) << saved.Err.toStdString();
    EXPECT_EQ(Songs.AllDataRequests(), 3);
}

// --keep-answers: the answers a run could not use are in the folder at the
// end, one file each and an index, no value of the user's cookies in any.
TEST_F(CliFixture, TheAnswersARunCouldNotUseAreKeptMasked) {
    Songs.SetData("bbb2", TFakeSongs::TData::Refused30020);
    {
        QFile file(Path(QStringLiteral("cookie-header.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Cookie: kg_mid=SECRETMIDVALUE; token=SECRETTOKENVALUE\n");
    }
    const TRunResult result =
        Run({QStringLiteral("download"), Link(), QStringLiteral("--output"), QStringLiteral("out"), QStringLiteral("--cookies"),
             QStringLiteral("cookie-header.txt"), QStringLiteral("--keep-answers"), QStringLiteral("report")});
    EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
    const QStringList files = FilesIn(QStringLiteral("report"));
    ASSERT_GE(files.size(), 3) << result.Err.toStdString();
    EXPECT_EQ(files.last(), QStringLiteral("index.txt"));
    EXPECT_TRUE(result.Err.contains(QStringLiteral("已把 %1 个无法使用的回答保存到 ").arg(files.size() - 1)))
        << result.Err.toStdString();
    QFile index(Path(QStringLiteral("report/index.txt")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(index.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("30020"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("hash=bbb2&mid=***&"))) << text.toStdString();
    QFile::remove(Path(QStringLiteral("cookie-header.txt")));
    for (const char* value : {"SECRETMIDVALUE", "SECRETTOKENVALUE"}) {
        EXPECT_FALSE(result.Err.contains(QLatin1String(value)));
        EXPECT_EQ(FilesHolding(Tmp.path(), QLatin1String(value)), QStringList());
    }
}
