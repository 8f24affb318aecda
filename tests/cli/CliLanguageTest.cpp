// The command line in either language: each command's help as the program
// prints it, and a run whose log is the same in English as in Chinese (the
// log stays Chinese) while what it prints is English.
#include "tests/cli/CliFixture.h"

#include "app/CommandLine.h"
#include "app/Translation.h"
#include "tests/support/HanText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <string>

namespace {

// The program's help in each language is the one the command line makes in
// it: English without Chinese but the caption, Chinese as its source texts.
TEST_F(CliFixture, EachCommandsHelpComesInTheLanguageAsked) {
    const QString program = QStringLiteral(TIVREL_TEST_FACE);
    for (const QString sub : {QString(), QStringLiteral("list"), QStringLiteral("download")}) {
        for (const TUiLanguage language : {TUiLanguage::Chinese, TUiLanguage::English}) {
            const bool english = language == TUiLanguage::English;
            QStringList args{QStringLiteral("--lang"), english ? QStringLiteral("en") : QStringLiteral("zh")};
            if (!sub.isEmpty())
                args.prepend(sub);
            const TRunResult result = Run(args + QStringList{QStringLiteral("--help")});
            ASSERT_TRUE(UseUiLanguage(language));
            const QString expected = HelpText(program, sub);
            UseUiLanguage(TUiLanguage::Chinese);
            EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
            EXPECT_EQ(result.Out, expected) << sub.toStdString();
            EXPECT_TRUE(result.Err.isEmpty()) << result.Err.toStdString();
            EXPECT_EQ(HasHan(WithoutAllowed(result.Out, {QStringLiteral("Tivrel工具")})), !english)
                << result.Out.toStdString();
        }
    }
}

// The log file as text, its time stamps and thread ids masked.
QString MaskedLog(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log at %1)").arg(APath);
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    static const QRegularExpression date(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d\\]"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[\\d+\\]"),
                                          QRegularExpression::MultilineOption);
    return text.replace(date, QStringLiteral("[date]")).replace(stamp, QStringLiteral("[time][thread]"));
}

// The same download in Chinese and in English, one song at a time (so that
// both runs log in the same order): saved, saved below the quality asked,
// paid for, refused by the first source and given no address by the second,
// saved at its second try by the second source. The log says the same in
// both; what the English run prints has no Chinese but the songs' and the
// playlist's names.
TEST_F(CliFixture, AnEnglishRunLogsWhatAChineseRunLogs) {
    const std::string saved = "5A7ED0005A7ED0005A7ED0005A7ED001";
    const std::string retried = "5A7ED0005A7ED0005A7ED0005A7ED002";
    const std::string lower = "5A7ED0005A7ED0005A7ED0005A7ED003";
    const std::string paid = "5A7ED0005A7ED0005A7ED0005A7ED004";
    const std::string refused = "5A7ED0005A7ED0005A7ED0005A7ED005";
    const auto record = [](const std::string& AHash, const std::string& AName, const std::string& AFlac) {
        return "{\"hash\":\"" + AHash + "\",\"song_name\":\"" + AName +
               "\",\"author_name\":\"歌手\",\"timelength\":5000" +
               (AFlac.empty() ? std::string() : ",\"sqhash\":\"" + AFlac + "\"") + "},\n";
    };
    Svc.ServeText("/share/both", "<title>歌单名</title><script>var list=[\n" +
                                     record(saved, "第一首", saved + "S") + record(retried, "Second", "") +
                                     record(lower, "低一档", lower + "S") + record(paid, "付费", "") +
                                     record(refused, "拒绝的歌", "") + "];</script>");
    Songs.SetAudioBytes(saved + "S", TFakeSongs::DataFile("silence.flac"));
    Songs.SetData(lower + "S", TFakeSongs::TData::Paid);
    Songs.SetData(paid, TFakeSongs::TData::Paid);
    Songs.SetData(refused, TFakeSongs::TData::Refused30020);
    Songs.SetInfo(retried, TFakeSongs::TInfo::Url);
    const QString name = QFileInfo(QStringLiteral(TIVREL_TEST_FACE)).fileName();
    const QString logPath = Path(QStringLiteral("Logs/") + name + QStringLiteral(".log"));
    const auto run = [&](const QString& ALang, QString& ALog) {
        // Each run from the same start: no songs saved, no log, the failed try once.
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        QFile::remove(logPath);
        Songs.SetAudio(retried, TFakeSongs::TAudio::Status503, 1);
        const TRunResult result = Run(
            {QStringLiteral("download"), Svc.Url(QStringLiteral("/share/both")), QStringLiteral("--output"),
             QStringLiteral("out"), QStringLiteral("--jobs"), QStringLiteral("1"),
             QStringLiteral("--quality"), QStringLiteral("lossless"), QStringLiteral("--lang"), ALang});
        ALog = MaskedLog(logPath);
        return result;
    };
    QString chineseLog;
    QString englishLog;
    const TRunResult chinese = run(QStringLiteral("zh"), chineseLog);
    const TRunResult english = run(QStringLiteral("en"), englishLog);
    EXPECT_EQ(chinese.Code, 1) << chinese.Err.toStdString();
    EXPECT_EQ(english.Code, 1) << english.Err.toStdString();
    for (const char* logged : {"需要付费", "服务要求安全验证（30020）",
                               "「低一档」无损不可用，已保存标准音质", "下载结束：成功 3 首，失败 2 首"})
        EXPECT_TRUE(chineseLog.contains(QString::fromUtf8(logged))) << logged << "\n"
                                                                    << chineseLog.toStdString();
    EXPECT_TRUE(chineseLog.contains(QStringLiteral("[time][thread]"))) << chineseLog.toStdString();
    EXPECT_EQ(englishLog, chineseLog);

    EXPECT_TRUE(chinese.Err.contains(QStringLiteral("「低一档」无损不可用，已保存标准音质")))
        << chinese.Err.toStdString();
    EXPECT_TRUE(chinese.Err.contains(QStringLiteral("下载结束：成功 3 首，失败 2 首")))
        << chinese.Err.toStdString();
    for (const char* text :
         {"Saving to: ", "Downloaded: 第一首.flac\n", "Downloaded: Second.mp3\n",
          "“低一档”: Lossless not available, saved at standard quality\n",
          "Download failed: 付费.mp3 (Paid song)\n",
          "Download failed: 拒绝的歌.mp3 (No play address was given (the song data interface refused; the "
          "mobile "
          "interface: {",
          "  付费.mp3: Paid song\n", "Downloads ended: 3 saved, 2 failed\n", "Songs that failed:\n"})
        EXPECT_TRUE(english.Err.contains(QString::fromUtf8(text))) << text << "\n"
                                                                   << english.Err.toStdString();
    const QStringList allowed{QStringLiteral("歌单名"), QStringLiteral("第一首"),   QStringLiteral("低一档"),
                              QStringLiteral("付费"),   QStringLiteral("拒绝的歌"), QStringLiteral("歌手")};
    EXPECT_FALSE(HasHan(WithoutAllowed(english.Err + english.Out, allowed))) << english.Err.toStdString();
}

// What the command line prints beside the run in English: the service's
// addresses, each request, the sign-in, the kept answers, the proxy's
// password, a song's reason in JSON and the playlist's failures. No Chinese
// but the songs' names, the singers, the settings file's section name, the
// portable layout's save folder and the stored name of a playlist without
// one, and what each says.
TEST_F(CliFixture, ItsOtherLinesComeInEnglish) {
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[服务]\nshort-link=https://short.example/x\n");
    }
    {
        QFile file(Path(QStringLiteral("cookies.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tVALUE\n.other.example\tTRUE\t/\tFALSE\t0\tx\ty\n");
    }
    {
        QFile file(Path(QStringLiteral("broken.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(".kugou.com\tTRUE\t/\n");
    }
    Songs.SetData("bbb2", TFakeSongs::TData::Refused30020);
    const QString link = Link();
    const struct {
        QStringList Args;
        int Code;
        const char* Says;
    } cases[] = {
        {{"--print-service"}, 0, "short-link = https://"},
        {{"--print-service"}, 0, " (built in; the settings file's value is not valid: "},
        {{"list", link}, 0, "0\t歌一\t甲\t3 min 20 s\taaa1\n"},
        {{"list", link}, 0, "short-link in section \"服务\" of the settings file is not valid"},
        {{"list", link, "--verbose"}, 0, "Request GET https://127.0.0.1:"},
        {{"list", link, "--cookies", "cookies.txt"}, 0, "Using the sign-in details (1 "},
        {{"list", link, "--cookies", "broken.txt"}, 2, "--cookies: Line 1 of the cookie file cannot be read"},
        {{"list", link, "--cookies", "missing.txt"}, 2, "--cookies: "},
        {{"list", Svc.Url(QStringLiteral("/nothing-here"))}, 2, "The playlist could not be opened: "},
        {{"download", link, "--output", "out", "--keep-answers", "kept"}, 1, "unusable answers in "},
        {{"download", link, "--json", "-q"}, 1, "\"reason\":\"No play address was given ("},
        {{"download", link}, 1, "Saving to: "},
        {{"list", link, "--proxy", "http://127.0.0.1:9", "--proxy-user", "someone"},
         2,
         "The proxy needs a password: set the environment variable TIVREL_PROXY_PASSWORD"},
    };
    const QStringList allowed{QStringLiteral("歌一"), QStringLiteral("甲"), QStringLiteral("乙"),
                              QStringLiteral("丙"), QStringLiteral("服务"), QStringLiteral("自动保存目录"),
                              // The name of a playlist without one, as its file and the JSON name it.
                              QStringLiteral("\"playlist\":\"歌单\"")};
    for (const auto& c : cases) {
        const TRunResult result = Run(c.Args + QStringList{QStringLiteral("--lang"), QStringLiteral("en")});
        const QString said = result.Out + result.Err;
        EXPECT_EQ(result.Code, c.Code) << c.Args.join(' ').toStdString() << "\n" << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.Says))) << c.Says << "\n" << said.toStdString();
        EXPECT_FALSE(HasHan(WithoutAllowed(said, allowed))) << c.Args.join(' ').toStdString() << "\n"
                                                            << said.toStdString();
    }
}

} // namespace
