#include "app/CommandLine.h"

#include "app/CliScreen.h"
#include "app/Translation.h"
#include "client/ProxyChoice.h"
#include "client/Quality.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QCommandLineOption& HelpOption() {
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("显示这份说明后退出。"));
    return option;
}
const QCommandLineOption& VersionOption() {
    static const QCommandLineOption option({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("显示版本后退出。"));
    return option;
}
const QCommandLineOption& PortableOption() {
    static const QCommandLineOption option(QStringLiteral("portable"),
                                           QStringLiteral("便携方式：设置、日志和歌曲都放在程序旁边。"));
    return option;
}
const QCommandLineOption& DataDirOption() {
    static const QCommandLineOption option(QStringLiteral("data-dir"),
                                           QStringLiteral("设置、日志和歌曲都放在这个文件夹里，布局同便携方式。"),
                                           QStringLiteral("文件夹"));
    return option;
}

const QCommandLineOption& LangOption() {
    static const QCommandLineOption option(QStringLiteral("lang"),
                                           QStringLiteral("界面语言：zh（中文）或 en（English），不设则用保存的选择或系统的语言。"),
                                           QStringLiteral("语言"));
    return option;
}

const QCommandLineOption& JsonOption() {
    static const QCommandLineOption option(
        QStringLiteral("json"), QStringLiteral("list：输出一个 JSON 数组；download：每首歌的结果一行 JSON，"
                                               "最后一行是汇总，写到标准输出。"));
    return option;
}
const QCommandLineOption& QuietOption() {
    static const QCommandLineOption option({QStringLiteral("q"), QStringLiteral("quiet")},
                                           QStringLiteral("list、download：只显示失败和最后的汇总。"));
    return option;
}
const QCommandLineOption& VerboseOption() {
    static const QCommandLineOption option(
        QStringLiteral("verbose"), QStringLiteral("list、download：另把每个请求的地址（令牌、签名等已遮住）和状态写到标准错误。"));
    return option;
}
const QCommandLineOption& NoProgressOption() {
    static const QCommandLineOption option(QStringLiteral("no-progress"),
                                           QStringLiteral("download：在终端上也不显示正在下载的歌曲和进度。"));
    return option;
}
const QCommandLineOption& OutputOption() {
    static const QCommandLineOption option(QStringLiteral("output"),
                                           QStringLiteral("download：歌曲保存到这个文件夹。"), QStringLiteral("文件夹"));
    return option;
}
const QCommandLineOption& JobsOption() {
    static const QCommandLineOption option(QStringLiteral("jobs"),
                                           QStringLiteral("download：同时下载的歌曲数，1 到 10，默认 %1。").arg(KSongsAtOnce),
                                           QStringLiteral("数目"));
    return option;
}
const QCommandLineOption& PatternOption() {
    static const QCommandLineOption option(QStringLiteral("pattern"),
                                           QStringLiteral("download：文件名格式，“歌名”或“歌手 - 歌名”。"),
                                           QStringLiteral("格式"));
    return option;
}
const QCommandLineOption& SkipOption() {
    static const QCommandLineOption option(QStringLiteral("skip-existing"),
                                           QStringLiteral("download：跳过已下载的歌曲。"));
    return option;
}

const QCommandLineOption& ProxyOption() {
    static const QCommandLineOption option(QStringLiteral("proxy"),
                                           QStringLiteral("list、download：经这个 HTTP 代理连接，写成 http://主机:端口；"
                                                          "空值表示不用代理。"),
                                           QStringLiteral("代理"));
    return option;
}
const QCommandLineOption& ProxyUserOption() {
    static const QCommandLineOption option(QStringLiteral("proxy-user"),
                                           QStringLiteral("list、download：代理的用户名；密码取自环境变量 "
                                                          "TIVREL_PROXY_PASSWORD、系统密钥服务或终端上的提问。"),
                                           QStringLiteral("用户"));
    return option;
}
const QCommandLineOption& CookiesOption() {
    static const QCommandLineOption option(QStringLiteral("cookies"),
                                           QStringLiteral("list、download：使用这个文件里你自己的登录信息（浏览器导出的 "
                                                          "cookies.txt，或复制的 Cookie 请求头）；不给时使用窗口里保存的。"),
                                           QStringLiteral("文件"));
    return option;
}
const QCommandLineOption& KeepAnswersOption() {
    static const QCommandLineOption option(QStringLiteral("keep-answers"),
                                           QStringLiteral("list、download：把服务无法使用的回答保存到这个文件夹，"
                                                          "可附在问题报告里（登录信息已遮盖）。"),
                                           QStringLiteral("文件夹"));
    return option;
}
const QCommandLineOption& PrintServiceOption() {
    static const QCommandLineOption option(QStringLiteral("print-service"),
                                           QStringLiteral("列出正在使用的服务地址及其来源（设置文件的“服务”一节或内置值）。"));
    return option;
}
const QCommandLineOption& NoTagsOption() {
    static const QCommandLineOption option(QStringLiteral("no-tags"),
                                           QStringLiteral("download：不写标签和封面。"));
    return option;
}
const QCommandLineOption& LyricsOption() {
    static const QCommandLineOption option(QStringLiteral("lyrics"),
                                           QStringLiteral("download：把歌词另存为 .lrc 文件。"));
    return option;
}

const QCommandLineOption& QualityOption() {
    static const QCommandLineOption option(QStringLiteral("quality"),
                                           QStringLiteral("download：音质，standard（标准，默认）、high（高品）或 "
                                                          "lossless（无损，FLAC）；服务不给时存低一档的。"),
                                           QStringLiteral("音质"));
    return option;
}

const QCommandLineOption& NoPlaylistOption() {
    static const QCommandLineOption option(QStringLiteral("no-playlist"),
                                           QStringLiteral("download：不写歌单的 .m3u8 播放列表。"));
    return option;
}

TCommandLine UsageError(const QString& AError) {
    TCommandLine cmd;
    cmd.Action = TCommandLine::UsageError;
    cmd.Error = AError;
    return cmd;
}

// The options of the download sub-command into ACmd; false (and the error
// in ACmd) for a value that cannot be used.
bool ReadDownloadOptions(const QCommandLineParser& AParser, TCommandLine& ACmd) {
    if (AParser.isSet(OutputOption())) {
        ACmd.OutputDir = AParser.value(OutputOption()).trimmed();
        if (ACmd.OutputDir.isEmpty()) {
            ACmd = UsageError(QStringLiteral("--output 后面要跟一个文件夹。"));
            return false;
        }
    }
    if (AParser.isSet(JobsOption())) {
        bool ok = false;
        ACmd.Jobs = AParser.value(JobsOption()).toInt(&ok);
        if (!ok || ACmd.Jobs < 1 || ACmd.Jobs > 10) {
            ACmd = UsageError(QStringLiteral("--jobs 要在 1 到 10 之间：") + AParser.value(JobsOption()) +
                              QStringLiteral("。"));
            return false;
        }
    }
    if (AParser.isSet(PatternOption())) {
        const QString pattern = AParser.value(PatternOption()).trimmed();
        if (pattern == QStringLiteral("歌名"))
            ACmd.Pattern = 0;
        else if (pattern == QStringLiteral("歌手 - 歌名"))
            ACmd.Pattern = 1;
        else {
            ACmd = UsageError(QStringLiteral("--pattern 只能是“歌名”或“歌手 - 歌名”：") + pattern +
                              QStringLiteral("。"));
            return false;
        }
    }
    ACmd.SkipExisting = AParser.isSet(SkipOption());
    ACmd.NoTags = AParser.isSet(NoTagsOption());
    ACmd.Lyrics = AParser.isSet(LyricsOption());
    if (AParser.isSet(QualityOption())) {
        const std::optional<TQuality> quality = QualityOf(AParser.value(QualityOption()));
        const QString word = AParser.value(QualityOption()).trimmed();
        if (!quality || word != QualityWord(*quality)) {
            ACmd = UsageError(QStringLiteral("--quality 只能是 standard、high 或 lossless：") + word +
                              QStringLiteral("。"));
            return false;
        }
        ACmd.Quality = int(*quality);
    }
    ACmd.NoPlaylist = AParser.isSet(NoPlaylistOption());
    ACmd.NoProgress = AParser.isSet(NoProgressOption());
    return true;
}

// The proxy options of both sub-commands into ACmd; false (and the error in
// ACmd) for a value that cannot be used.
bool ReadProxyOptions(const QCommandLineParser& AParser, TCommandLine& ACmd) {
    if (AParser.isSet(ProxyOption())) {
        ACmd.ProxySet = true;
        const QString value = AParser.value(ProxyOption()).trimmed();
        QString error;
        if (!value.isEmpty() && !ParseProxyUrl(value, ACmd.ProxyHost, ACmd.ProxyPort, error)) {
            ACmd = UsageError(QStringLiteral("--proxy：") + error + QStringLiteral("。"));
            return false;
        }
    }
    if (AParser.isSet(ProxyUserOption())) {
        ACmd.ProxyUserSet = true;
        ACmd.ProxyUser = AParser.value(ProxyUserOption()).trimmed();
    }
    if (AParser.isSet(CookiesOption())) {
        ACmd.CookiesFile = AParser.value(CookiesOption());
        if (ACmd.CookiesFile.trimmed().isEmpty()) {
            ACmd = UsageError(QStringLiteral("--cookies 后面要跟一个文件。"));
            return false;
        }
    }
    if (AParser.isSet(KeepAnswersOption())) {
        ACmd.KeepAnswersDir = AParser.value(KeepAnswersOption());
        if (ACmd.KeepAnswersDir.trimmed().isEmpty()) {
            ACmd = UsageError(QStringLiteral("--keep-answers 后面要跟一个文件夹。"));
            return false;
        }
    }
    return true;
}

// The options of one sub-command alone.
const std::vector<const QCommandLineOption*>& ListOnly() {
    static const std::vector<const QCommandLineOption*> options;
    return options;
}
const std::vector<const QCommandLineOption*>& DownloadOnly() {
    static const std::vector<const QCommandLineOption*> options = {
        &OutputOption(), &JobsOption(), &PatternOption(), &SkipOption(), &NoTagsOption(), &LyricsOption(),
        &QualityOption(), &NoPlaylistOption(), &NoProgressOption()};
    return options;
}

// The sub-command and its link, after the common options are read. Options
// of one sub-command are refused with the other and without any.
void ReadSubCommand(const QCommandLineParser& AParser, TCommandLine& ACmd) {
    QStringList words = AParser.positionalArguments();
    const QString sub = words.isEmpty() ? QString() : words.first();
    const bool list = sub == QStringLiteral("list");
    const bool download = sub == QStringLiteral("download");
    if (!words.isEmpty() && !list && !download) {
        ACmd = UsageError(QStringLiteral("多余的参数：") + words.first() + QStringLiteral("。"));
        return;
    }
    const QCommandLineOption* subCommandOnly[] = {&JsonOption(), &QuietOption(), &VerboseOption(), &ProxyOption(),
                                                  &ProxyUserOption(), &CookiesOption(), &KeepAnswersOption()};
    for (const QCommandLineOption* option : ListOnly())
        if (!list && AParser.isSet(*option))
            return void(ACmd = UsageError(QStringLiteral("--") + option->names().first() +
                                          QStringLiteral(" 只用于 list。")));
    for (const QCommandLineOption* option : DownloadOnly())
        if (!download && AParser.isSet(*option))
            return void(ACmd = UsageError(QStringLiteral("--") + option->names().first() +
                                          QStringLiteral(" 只用于 download。")));
    for (const QCommandLineOption* option : subCommandOnly)
        if (!list && !download && AParser.isSet(*option))
            return void(ACmd = UsageError(QStringLiteral("--") + option->names().last() +
                                          (option == &ProxyOption() || option == &ProxyUserOption()
                                               ? QStringLiteral(" 只用于 list 和 download；窗口里的代理在“配置”中设置。")
                                               : QStringLiteral(" 只用于 list 和 download。"))));
    if (words.isEmpty())
        return;
    if (words.size() < 2 || words.at(1).trimmed().isEmpty())
        return void(ACmd = UsageError(sub + QStringLiteral(" 后面要跟歌单分享链接。")));
    if (words.size() > 2)
        return void(ACmd = UsageError(QStringLiteral("多余的参数：") + words.at(2) + QStringLiteral("。")));
    ACmd.Link = words.at(1);
    ACmd.Action = list ? TCommandLine::List : TCommandLine::Download;
    ACmd.Json = AParser.isSet(JsonOption());
    ACmd.Quiet = AParser.isSet(QuietOption());
    ACmd.Verbose = AParser.isSet(VerboseOption());
    if (ACmd.Quiet && ACmd.Verbose)
        return void(ACmd = UsageError(QStringLiteral("--quiet 和 --verbose 只能选一个。")));
    if (!ReadProxyOptions(AParser, ACmd))
        return;
    if (download)
        ReadDownloadOptions(AParser, ACmd);
}

// AText and the spaces that take it to AColumns columns (at least one).
QString PadTo(const QString& AText, int AColumns) {
    return AText + QString(qMax(1, AColumns - TextColumns(AText)), QLatin1Char(' '));
}

void Print(std::FILE* AOut, const QString& AText) {
    const QByteArray bytes = AText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AOut);
    std::fflush(AOut);
}

// The program as the user called it, without its folder.
QString ProgramName(const QString& AProgram) {
    const QString name = QFileInfo(AProgram).fileName();
    return name.isEmpty() ? QStringLiteral("tivrel") : name;
}

struct THelpRow {
    QString Names;
    const QCommandLineOption& Option;
};

// Every option, in the order the usage lists them.
const std::vector<THelpRow>& HelpRows() {
    static const std::vector<THelpRow> rows = {{QStringLiteral("-h, --help"), HelpOption()},
                                               {QStringLiteral("-v, --version"), VersionOption()},
                                               {QStringLiteral("--portable"), PortableOption()},
                                               {QStringLiteral("--data-dir <文件夹>"), DataDirOption()},
                                               {QStringLiteral("--lang <语言>"), LangOption()},
                                               {QStringLiteral("--json"), JsonOption()},
                                               {QStringLiteral("-q, --quiet"), QuietOption()},
                                               {QStringLiteral("--verbose"), VerboseOption()},
                                               {QStringLiteral("--output <文件夹>"), OutputOption()},
                                               {QStringLiteral("--jobs <数目>"), JobsOption()},
                                               {QStringLiteral("--pattern <格式>"), PatternOption()},
                                               {QStringLiteral("--skip-existing"), SkipOption()},
                                               {QStringLiteral("--no-tags"), NoTagsOption()},
                                               {QStringLiteral("--lyrics"), LyricsOption()},
                                               {QStringLiteral("--quality <音质>"), QualityOption()},
                                               {QStringLiteral("--no-playlist"), NoPlaylistOption()},
                                               {QStringLiteral("--no-progress"), NoProgressOption()},
                                               {QStringLiteral("--proxy <代理>"), ProxyOption()},
                                               {QStringLiteral("--proxy-user <用户>"), ProxyUserOption()},
                                               {QStringLiteral("--cookies <文件>"), CookiesOption()},
                                               {QStringLiteral("--keep-answers <文件夹>"), KeepAnswersOption()},
                                               {QStringLiteral("--print-service"), PrintServiceOption()}};
    return rows;
}

QString OptionLine(const QString& ANames, const QString& ADescription) {
    return QStringLiteral("  ") + PadTo(ANames, 24) + ADescription + QLatin1Char('\n');
}

QString ListSummary() {
    return QStringLiteral("列出歌单里的歌曲：序号、歌名、歌手、时长、hash，以制表符分隔。");
}
QString DownloadSummary() {
    return QStringLiteral("下载歌单里的全部歌曲；没有给出的选项用窗口里保存的设置。");
}
QString DownloadExitCodes() {
    return QStringLiteral("退出码：0 全部成功，1 有歌曲失败，2 用法有误或歌单打不开，130/143 被中断。");
}

// An option's description without the sub-commands it names first
// ("download：", "list、download："), which its sub-command's help needs not say;
// of one that says what it does for each ("list：…；download：…"), the part of
// ASub.
QString OwnDescription(const QCommandLineOption& AOption, const QString& ASub) {
    const QString text = AOption.description();
    const QStringList parts = text.split(QStringLiteral("；"));
    if (parts.size() > 1 && parts.first().startsWith(QStringLiteral("list："))) {
        for (const QString& part : parts)
            if (part.startsWith(ASub + QStringLiteral("：")))
                return part.mid(ASub.size() + 1) + (part.endsWith(QStringLiteral("。")) ? QString() : QStringLiteral("。"));
    }
    const int colon = text.indexOf(QStringLiteral("："));
    if (colon <= 0)
        return text;
    for (const QString& word : text.left(colon).split(QStringLiteral("、")))
        if (word != QStringLiteral("list") && word != QStringLiteral("download"))
            return text;
    return text.mid(colon + 1);
}

// The usage of one sub-command: the options it takes (the other one's left
// out), their descriptions without the sub-command names before them.
QString SubCommandHelp(const QString& AProgram, const QString& ASub) {
    const bool list = ASub == QStringLiteral("list");
    QString text = QStringLiteral("用法：") + AProgram + QLatin1Char(' ') + ASub +
                   QStringLiteral(" <链接> [选项]\n\n") + (list ? ListSummary() : DownloadSummary()) +
                   QStringLiteral("\n<链接> 是歌单的分享链接，或含有它的分享消息。\n\n选项：\n");
    const std::vector<const QCommandLineOption*>& other = list ? DownloadOnly() : ListOnly();
    for (const THelpRow& row : HelpRows()) {
        if (&row.Option == &VersionOption() || &row.Option == &PrintServiceOption() || std::find(other.begin(), other.end(), &row.Option) != other.end())
            continue;
        text += OptionLine(row.Names, OwnDescription(row.Option, ASub));
    }
    text += QLatin1Char('\n') +
            (list ? QStringLiteral("退出码：0 成功，2 用法有误或歌单打不开，130/143 被中断。") : DownloadExitCodes()) +
            QLatin1Char('\n');
    return text;
}

} // namespace

QString PeekLangOption(const QStringList& AArgs) {
    for (int i = 1; i < AArgs.size(); ++i) {
        const QString& arg = AArgs.at(i);
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--lang") || arg == QLatin1String("-lang"))
            return AArgs.value(i + 1);
        if (arg.startsWith(QLatin1String("--lang=")))
            return arg.mid(7);
    }
    return QString();
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

TCommandLine ParseCommandLine(const QStringList& AArgs) {
    QCommandLineParser parser;
    parser.addOptions({HelpOption(), VersionOption(), PortableOption(), DataDirOption(), LangOption(), JsonOption(),
                       QuietOption(), VerboseOption(), OutputOption(), JobsOption(), PatternOption(), SkipOption(),
                       NoTagsOption(), LyricsOption(), QualityOption(), NoPlaylistOption(), NoProgressOption(), ProxyOption(),
                       ProxyUserOption(), CookiesOption(), KeepAnswersOption(), PrintServiceOption()});
    TCommandLine cmd;
    if (!parser.parse(AArgs)) {
        cmd.Action = TCommandLine::UsageError;
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            cmd.Error = QStringLiteral("不认识的选项：") +
                        (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                        unknown.first() + QStringLiteral("。");
        else
            cmd.Error = QStringLiteral("命令行有误。");
        cmd.Error += QStringLiteral("（") + parser.errorText() + QStringLiteral("）");
        return cmd;
    }
    if (parser.isSet(HelpOption())) {
        cmd.Action = TCommandLine::Help;
        const QString sub = parser.positionalArguments().value(0);
        if (sub == QStringLiteral("list") || sub == QStringLiteral("download"))
            cmd.HelpFor = sub;
        return cmd;
    }
    if (parser.isSet(VersionOption())) {
        cmd.Action = TCommandLine::Version;
        return cmd;
    }
    if (parser.isSet(PrintServiceOption())) {
        if (!parser.positionalArguments().isEmpty())
            return UsageError(QStringLiteral("--print-service 不与 list、download 同用。"));
        cmd.Action = TCommandLine::PrintService;
    } else {
        ReadSubCommand(parser, cmd);
    }
    if (cmd.Action == TCommandLine::UsageError)
        return cmd;
    if (parser.isSet(LangOption())) {
        cmd.Lang = parser.value(LangOption()).trimmed();
        TUiLanguage language;
        if (!ParseUiLanguage(cmd.Lang, language))
            return UsageError(QStringLiteral("--lang 只能是 zh 或 en：") + cmd.Lang + QStringLiteral("。"));
    }
    cmd.FileMode.Portable = parser.isSet(PortableOption());
    if (parser.isSet(DataDirOption())) {
        cmd.FileMode.DataDir = parser.value(DataDirOption());
        if (cmd.FileMode.DataDir.isEmpty()) {
            cmd = UsageError(QStringLiteral("--data-dir 后面要跟一个文件夹。"));
        }
    }
    return cmd;
}

QString HelpText(const QString& AProgram, const QString& ASubCommand) {
    const QString program = ProgramName(AProgram);
    if (ASubCommand == QStringLiteral("list") || ASubCommand == QStringLiteral("download"))
        return SubCommandHelp(program, ASubCommand);
    QString text = QStringLiteral("用法：") + program + QStringLiteral(" [选项] [list|download <链接>]\n\n") +
                   QStringLiteral("Tivrel工具：贴入酷狗音乐的歌单分享链接，列出歌单里的歌曲，"
                                  "再把它们下载为 MP3 文件。\n\n选项：\n");
    for (const THelpRow& row : HelpRows())
        text += OptionLine(row.Names, row.Option.description());
    text += QStringLiteral("\n不开窗口的用法：\n  ") + program +
            QStringLiteral(" list <链接> [--json] [-q|--verbose] [--proxy <代理>] [--proxy-user <用户>]\n      ") + ListSummary() +
            QStringLiteral("\n  ") + program +
            QStringLiteral(" download <链接> [--output <文件夹>] [--jobs <数目>] [--pattern <格式>] [--skip-existing]\n"
                           "      [--no-tags] [--lyrics] [--quality <音质>] [--no-playlist] [--json] [-q|--verbose] [--no-progress]\n"
                           "      [--proxy <代理>] [--proxy-user <用户>]\n      ") +
            DownloadSummary() + QStringLiteral("\n      ") + DownloadExitCodes() + QStringLiteral("\n\n") + program +
            QStringLiteral(" list --help、") + program + QStringLiteral(" download --help 只列出各自的选项。\n");
    return text;
}

QString VersionText() {
    return QStringLiteral("Tivrel工具 ") + QStringLiteral(TIVREL_VERSION) + QLatin1Char('\n');
}

int ReportCommandLine(const TCommandLine& ACmd, const QString& AProgram) {
    switch (ACmd.Action) {
    case TCommandLine::Run:
    case TCommandLine::List:
    case TCommandLine::Download:
    case TCommandLine::PrintService:
        return 0;
    case TCommandLine::Help:
        Print(stdout, HelpText(AProgram, ACmd.HelpFor));
        return 0;
    case TCommandLine::Version:
        Print(stdout, VersionText());
        return 0;
    case TCommandLine::UsageError:
        Print(stderr, ACmd.Error + QStringLiteral("\n用法见 ") + ProgramName(AProgram) + QStringLiteral(" --help\n"));
        return 2;
    }
    return 2;
}
