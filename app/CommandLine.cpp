/*
 * Turns the arguments into one TCommandLine and writes the usage, version and error texts.
 * ParseCommandLine lets QCommandLineParser split the words, then ReadSubCommand checks which
 * options go together and hands the values to ReadProxyOptions and ReadDownloadOptions. A refused
 * value replaces the whole command by one from UsageError, and the callers stop when they see
 * that. Each option exists as one static object whose address identifies it, both in the
 * sub-command checks and in the HelpRows table that the usages are built from. ReportCommandLine
 * prints what the parsed command asks for and gives the exit code.
 */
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

QString TrLine(const char* ASource) {
    return Tr("CommandLine", ASource);
}

// The options as the parser reads them; what each one does is told by the
// help's table (HelpRows), in the interface's language when it is printed.
QCommandLineOption Flag(const QStringList& ANames) {
    return QCommandLineOption(ANames);
}
QCommandLineOption Valued(const QString& AName) {
    // The non-empty value name is what makes Qt expect a value after the option; Flag passes none,
    // so its options are switches. The word itself is not shown, since the usage takes its value
    // names from HelpRows.
    return QCommandLineOption(AName, QString(), QStringLiteral("value"));
}

// Defines a function that builds its option on the first call and returns the same object from
// then on. The reference matters: DownloadOnly, RowText and SubCommandHelp compare options by
// address, and a function returning a copy would make those comparisons fail.
#define TIVREL_OPTION(AFunction, AMade)         \
    const QCommandLineOption& AFunction() {     \
        static const QCommandLineOption option = AMade; \
        return option;                          \
    }
TIVREL_OPTION(HelpOption, Flag({QStringLiteral("h"), QStringLiteral("help")}))
TIVREL_OPTION(VersionOption, Flag({QStringLiteral("v"), QStringLiteral("version")}))
TIVREL_OPTION(PortableOption, Flag({QStringLiteral("portable")}))
TIVREL_OPTION(DataDirOption, Valued(QStringLiteral("data-dir")))
TIVREL_OPTION(LangOption, Valued(QStringLiteral("lang")))
TIVREL_OPTION(JsonOption, Flag({QStringLiteral("json")}))
TIVREL_OPTION(QuietOption, Flag({QStringLiteral("q"), QStringLiteral("quiet")}))
TIVREL_OPTION(VerboseOption, Flag({QStringLiteral("verbose")}))
TIVREL_OPTION(NoProgressOption, Flag({QStringLiteral("no-progress")}))
TIVREL_OPTION(OutputOption, Valued(QStringLiteral("output")))
TIVREL_OPTION(JobsOption, Valued(QStringLiteral("jobs")))
TIVREL_OPTION(PatternOption, Valued(QStringLiteral("pattern")))
TIVREL_OPTION(SkipOption, Flag({QStringLiteral("skip-existing")}))
TIVREL_OPTION(ProxyOption, Valued(QStringLiteral("proxy")))
TIVREL_OPTION(ProxyUserOption, Valued(QStringLiteral("proxy-user")))
TIVREL_OPTION(CookiesOption, Valued(QStringLiteral("cookies")))
TIVREL_OPTION(KeepAnswersOption, Valued(QStringLiteral("keep-answers")))
TIVREL_OPTION(PrintServiceOption, Flag({QStringLiteral("print-service")}))
TIVREL_OPTION(NoTagsOption, Flag({QStringLiteral("no-tags")}))
TIVREL_OPTION(LyricsOption, Flag({QStringLiteral("lyrics")}))
TIVREL_OPTION(QualityOption, Valued(QStringLiteral("quality")))
TIVREL_OPTION(NoPlaylistOption, Flag({QStringLiteral("no-playlist")}))
#undef TIVREL_OPTION

TCommandLine UsageError(const QString& AError) {
    // Starts from a fresh command, so assigning the result to a half-filled one drops everything
    // read so far and leaves only the action and the message.
    TCommandLine cmd;
    cmd.Action = TCommandLine::UsageError;
    cmd.Error = AError;
    return cmd;
}

// The options of the download sub-command into ACmd; false (and the error
// in ACmd) for a value that cannot be used.
bool ReadDownloadOptions(const QCommandLineParser& AParser, TCommandLine& ACmd) {
    if (AParser.isSet(OutputOption())) {
        // Trimmed before the test, so a value made of spaces is refused like an empty one. The
        // isSet test around it keeps a missing option apart from an empty value: without the
        // option OutputDir is left alone.
        ACmd.OutputDir = AParser.value(OutputOption()).trimmed();
        if (ACmd.OutputDir.isEmpty()) {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--output 后面要跟一个文件夹。")));
            return false;
        }
    }
    if (AParser.isSet(JobsOption())) {
        bool ok = false;
        // The range alone would not explain every refusal: "abc" gives 0 with ok false, "0" and
        // "11" convert well but fall outside 1 to 10. The message quotes the value as it was
        // typed.
        ACmd.Jobs = AParser.value(JobsOption()).toInt(&ok);
        if (!ok || ACmd.Jobs < 1 || ACmd.Jobs > 10) {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--jobs 要在 1 到 10 之间：%1。"))
                                  .arg(AParser.value(JobsOption())));
            return false;
        }
    }
    if (AParser.isSet(PatternOption())) {
        // Both spellings lead to the same number: "歌名" or "title" gives 0, "歌手 - 歌名" or
        // "singer-title" gives 1. The English words are matched in any case, so "Title" is taken
        // too; the Chinese ones must match exactly, including the spaces around the hyphen.
        const QString pattern = AParser.value(PatternOption()).trimmed();
        // The stored settings' words, or the same in English.
        if (pattern == QStringLiteral("歌名") || pattern.compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
            ACmd.Pattern = 0;
        else if (pattern == QStringLiteral("歌手 - 歌名") ||
                 pattern.compare(QLatin1String("singer-title"), Qt::CaseInsensitive) == 0)
            ACmd.Pattern = 1;
        else {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--pattern 只能是“歌名”或“歌手 - 歌名”：%1。"))
                                  .arg(pattern));
            return false;
        }
    }
    ACmd.SkipExisting = AParser.isSet(SkipOption());
    ACmd.NoTags = AParser.isSet(NoTagsOption());
    ACmd.Lyrics = AParser.isSet(LyricsOption());
    if (AParser.isSet(QualityOption())) {
        const std::optional<TQuality> quality = QualityOf(AParser.value(QualityOption()));
        const QString word = AParser.value(QualityOption()).trimmed();
        // Being understood by QualityOf is not enough: the trimmed word must also equal the
        // QualityWord of the result, so another spelling that maps to a quality is still refused.
        // The empty optional is tested first because reading its value would be undefined.
        if (!quality || word != QualityWord(*quality)) {
            ACmd = UsageError(
                TrLine(QT_TRANSLATE_NOOP("CommandLine", "--quality 只能是 standard、high 或 lossless：%1。")).arg(word));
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
        // Set even for an empty value, which is a choice of its own (no proxy, as the usage says)
        // and must stay distinguishable from a missing option. An empty value skips ParseProxyUrl
        // and leaves ProxyHost and ProxyPort as they were.
        ACmd.ProxySet = true;
        const QString value = AParser.value(ProxyOption()).trimmed();
        QString error;
        if (!value.isEmpty() && !ParseProxyUrl(value, ACmd.ProxyHost, ACmd.ProxyPort, error)) {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--proxy：%1。")).arg(TrMessage(error)));
            return false;
        }
    }
    if (AParser.isSet(ProxyUserOption())) {
        // As with the proxy, the flag records that the option was given, so an empty user name can
        // be told from none at all.
        ACmd.ProxyUserSet = true;
        ACmd.ProxyUser = AParser.value(ProxyUserOption()).trimmed();
    }
    if (AParser.isSet(CookiesOption())) {
        // Only the test for blankness trims. The path is stored as typed, since spaces at its ends
        // can be part of a file name; the folder of --keep-answers is treated the same way.
        ACmd.CookiesFile = AParser.value(CookiesOption());
        if (ACmd.CookiesFile.trimmed().isEmpty()) {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--cookies 后面要跟一个文件。")));
            return false;
        }
    }
    if (AParser.isSet(KeepAnswersOption())) {
        ACmd.KeepAnswersDir = AParser.value(KeepAnswersOption());
        if (ACmd.KeepAnswersDir.trimmed().isEmpty()) {
            ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--keep-answers 后面要跟一个文件夹。")));
            return false;
        }
    }
    return true;
}

// The options of one sub-command alone.
const std::vector<const QCommandLineOption*>& ListOnly() {
    // Empty: no option belongs to list alone. The loop over it in ReadSubCommand refuses nothing,
    // and the usage of download has nothing to leave out on its account. An option added here is
    // covered by both places without further changes.
    static const std::vector<const QCommandLineOption*> options;
    return options;
}
const std::vector<const QCommandLineOption*>& DownloadOnly() {
    // One list serves two purposes: ReadSubCommand refuses these options without download, and
    // SubCommandHelp leaves them out of the usage of list. A new download option belongs here as
    // well as in HelpRows and in the parser's list in ParseCommandLine.
    static const std::vector<const QCommandLineOption*> options = {
        &OutputOption(), &JobsOption(), &PatternOption(), &SkipOption(), &NoTagsOption(), &LyricsOption(),
        &QualityOption(), &NoPlaylistOption(), &NoProgressOption()};
    return options;
}

// The sub-command and its link, after the common options are read. Options
// of one sub-command are refused with the other and without any.
void ReadSubCommand(const QCommandLineParser& AParser, TCommandLine& ACmd) {
    // The order of the checks decides which error is reported when there are several: first an
    // unknown sub-command, then options that do not go with the one given, then the link. Each
    // failure returns at once, so the first message stands.
    QStringList words = AParser.positionalArguments();
    const QString sub = words.isEmpty() ? QString() : words.first();
    const bool list = sub == QStringLiteral("list");
    const bool download = sub == QStringLiteral("download");
    if (!words.isEmpty() && !list && !download) {
        ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "多余的参数：%1。")).arg(words.first()));
        return;
    }
    const QCommandLineOption* subCommandOnly[] = {&JsonOption(), &QuietOption(), &VerboseOption(), &ProxyOption(),
                                                  &ProxyUserOption(), &CookiesOption(), &KeepAnswersOption()};
    for (const QCommandLineOption* option : ListOnly())
        if (!list && AParser.isSet(*option))
            return void(ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--%1 只用于 list。"))
                                                     .arg(option->names().first())));
    for (const QCommandLineOption* option : DownloadOnly())
        if (!download && AParser.isSet(*option))
            return void(ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--%1 只用于 download。"))
                                                     .arg(option->names().first())));
    // The message takes the last name because --quiet lists "q" first; the first name would print
    // "--q". The two loops above can use the first name, as the options of DownloadOnly have just
    // one.
    for (const QCommandLineOption* option : subCommandOnly)
        if (!list && !download && AParser.isSet(*option))
            return void(ACmd = UsageError(
                (option == &ProxyOption() || option == &ProxyUserOption()
                     ? TrLine(QT_TRANSLATE_NOOP("CommandLine", "--%1 只用于 list 和 download；窗口里的代理在“配置”中设置。"))
                     : TrLine(QT_TRANSLATE_NOOP("CommandLine", "--%1 只用于 list 和 download。")))
                    .arg(option->names().last())));
    // Comes after the option checks on purpose: without a sub-command, "--json" or "--jobs 3" must
    // still be refused. With no words and none of those options, the command keeps the action it
    // was created with.
    if (words.isEmpty())
        return;
    // The link is the second word, after the sub-command. A blank one, such as an empty quoted
    // argument, counts as missing; a third word is refused below, which also catches a link or
    // message that was not quoted and broke at its spaces.
    if (words.size() < 2 || words.at(1).trimmed().isEmpty())
        return void(ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "%1 后面要跟歌单分享链接。")).arg(sub)));
    if (words.size() > 2)
        return void(ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "多余的参数：%1。")).arg(words.at(2))));
    ACmd.Link = words.at(1);
    ACmd.Action = list ? TCommandLine::List : TCommandLine::Download;
    ACmd.Json = AParser.isSet(JsonOption());
    ACmd.Quiet = AParser.isSet(QuietOption());
    ACmd.Verbose = AParser.isSet(VerboseOption());
    if (ACmd.Quiet && ACmd.Verbose)
        return void(ACmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--quiet 和 --verbose 只能选一个。"))));
    // Must stop here on failure: ACmd then holds the usage error, and reading the download options
    // into it would fill in further fields or replace the message by a later one.
    if (!ReadProxyOptions(AParser, ACmd))
        return;
    // The result can be ignored, as nothing follows and a failure has already put the usage error
    // in ACmd, where ParseCommandLine looks at Action.
    if (download)
        ReadDownloadOptions(AParser, ACmd);
}

// AText and the spaces that take it to AColumns columns (at least one).
QString PadTo(const QString& AText, int AColumns) {
    // Pads by screen columns, since counting characters would misalign names with Chinese in them:
    // "--output <文件夹>" has 14 characters but takes 17 columns, so 24 needs 7 spaces. A text that
    // already fills the width still gets one space, so the description never touches it.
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
    // The file name is empty when the argument list gave no program, or a path ending in a slash;
    // the usage lines still need a word to show then.
    return name.isEmpty() ? QStringLiteral("tivrel") : name;
}

// Which sub-commands an option serves: the whole usage names them before
// its description; a sub-command's usage leaves them out, and the other
// sub-command's options with them.
enum class TScope { Program, Both, Download };

// One line of the usage. Option refers to the static object of its accessor, so its address can be
// compared with theirs. The strings are source texts, only marked for translation; RowNames and
// RowText translate them at printing, which lets the table be built once, whatever language is
// chosen later.
struct THelpRow {
    const QCommandLineOption& Option;
    const char* Names;     // "-h, --help"
    const char* ValueName; // the value's name (nullptr: a switch)
    TScope Scope;
    const char* Text;      // what it does
    // An option that does one thing in each sub-command: Text says both,
    // these the part of each.
    const char* ListText = nullptr;
    const char* DownloadText = nullptr;
};

// Every option, in the order the usage lists them.
const std::vector<THelpRow>& HelpRows() {
    using S = TScope;
    // The --json row has the scope Program although ReadSubCommand refuses it without a
    // sub-command: its text already names list and download, and the scope Both would put the two
    // names before it a second time.
    static const std::vector<THelpRow> rows = {
        {HelpOption(), "-h, --help", nullptr, S::Program, QT_TRANSLATE_NOOP("CommandLine", "显示这份说明后退出。")},
        {VersionOption(), "-v, --version", nullptr, S::Program, QT_TRANSLATE_NOOP("CommandLine", "显示版本后退出。")},
        {PortableOption(), "--portable", nullptr, S::Program,
         QT_TRANSLATE_NOOP("CommandLine", "便携方式：设置、日志和歌曲都放在程序旁边。")},
        {DataDirOption(), "--data-dir", QT_TRANSLATE_NOOP("CommandLine", "文件夹"), S::Program,
         QT_TRANSLATE_NOOP("CommandLine", "设置、日志和歌曲都放在这个文件夹里，布局同便携方式。")},
        {LangOption(), "--lang", QT_TRANSLATE_NOOP("CommandLine", "语言"), S::Program,
         QT_TRANSLATE_NOOP("CommandLine", "界面语言：zh（中文）或 en（English），不设则用保存的选择或系统的语言。")},
        {JsonOption(), "--json", nullptr, S::Program,
         QT_TRANSLATE_NOOP("CommandLine",
                           "list：输出一个 JSON 数组；download：每首歌的结果一行 JSON，最后一行是汇总，写到标准输出。"),
         QT_TRANSLATE_NOOP("CommandLine", "输出一个 JSON 数组。"),
         QT_TRANSLATE_NOOP("CommandLine", "每首歌的结果一行 JSON，最后一行是汇总，写到标准输出。")},
        {QuietOption(), "-q, --quiet", nullptr, S::Both, QT_TRANSLATE_NOOP("CommandLine", "只显示失败和最后的汇总。")},
        {VerboseOption(), "--verbose", nullptr, S::Both,
         QT_TRANSLATE_NOOP("CommandLine", "另把每个请求的地址（令牌、签名等已遮住）和状态写到标准错误。")},
        {OutputOption(), "--output", QT_TRANSLATE_NOOP("CommandLine", "文件夹"), S::Download,
         QT_TRANSLATE_NOOP("CommandLine", "歌曲保存到这个文件夹。")},
        {JobsOption(), "--jobs", QT_TRANSLATE_NOOP("CommandLine", "数目"), S::Download,
         QT_TRANSLATE_NOOP("CommandLine", "同时下载的歌曲数，1 到 10，默认 %1。")},
        {PatternOption(), "--pattern", QT_TRANSLATE_NOOP("CommandLine", "格式"), S::Download,
         QT_TRANSLATE_NOOP("CommandLine", "文件名格式，“歌名”或“歌手 - 歌名”。")},
        {SkipOption(), "--skip-existing", nullptr, S::Download, QT_TRANSLATE_NOOP("CommandLine", "跳过已下载的歌曲。")},
        {NoTagsOption(), "--no-tags", nullptr, S::Download, QT_TRANSLATE_NOOP("CommandLine", "不写标签和封面。")},
        {LyricsOption(), "--lyrics", nullptr, S::Download, QT_TRANSLATE_NOOP("CommandLine", "把歌词另存为 .lrc 文件。")},
        {QualityOption(), "--quality", QT_TRANSLATE_NOOP("CommandLine", "音质"), S::Download,
         QT_TRANSLATE_NOOP("CommandLine",
                           "音质，standard（标准，默认）、high（高品）或 lossless（无损，FLAC）；服务不给时存低一档的。")},
        {NoPlaylistOption(), "--no-playlist", nullptr, S::Download,
         QT_TRANSLATE_NOOP("CommandLine", "不写歌单的 .m3u8 播放列表。")},
        {NoProgressOption(), "--no-progress", nullptr, S::Download,
         QT_TRANSLATE_NOOP("CommandLine", "在终端上也不显示正在下载的歌曲和进度。")},
        {ProxyOption(), "--proxy", QT_TRANSLATE_NOOP("CommandLine", "代理"), S::Both,
         QT_TRANSLATE_NOOP("CommandLine", "经这个 HTTP 代理连接，写成 http://主机:端口；空值表示不用代理。")},
        {ProxyUserOption(), "--proxy-user", QT_TRANSLATE_NOOP("CommandLine", "用户"), S::Both,
         QT_TRANSLATE_NOOP("CommandLine",
                           "代理的用户名；密码取自环境变量 TIVREL_PROXY_PASSWORD、系统密钥服务或终端上的提问。")},
        {CookiesOption(), "--cookies", QT_TRANSLATE_NOOP("CommandLine", "文件"), S::Both,
         QT_TRANSLATE_NOOP("CommandLine", "使用这个文件里你自己的登录信息（浏览器导出的 cookies.txt，或复制的 Cookie "
                                          "请求头）；不给时使用窗口里保存的。")},
        {KeepAnswersOption(), "--keep-answers", QT_TRANSLATE_NOOP("CommandLine", "文件夹"), S::Both,
         QT_TRANSLATE_NOOP("CommandLine", "把服务无法使用的回答保存到这个文件夹，可附在问题报告里（登录信息已遮盖）。")},
        {PrintServiceOption(), "--print-service", nullptr, S::Program,
         QT_TRANSLATE_NOOP("CommandLine", "列出正在使用的服务地址及其来源（设置文件的“服务”一节或内置值）。")}};
    return rows;
}

// A row's names, its value's name in the interface's language.
QString RowNames(const THelpRow& ARow) {
    const QString names = QString::fromLatin1(ARow.Names);
    return ARow.ValueName ? names + QStringLiteral(" <") + TrLine(ARow.ValueName) + QLatin1Char('>') : names;
}

// What ARow's option does: for the whole usage (ASub empty) after the
// sub-commands it serves, for ASub's usage that sub-command's part alone.
QString RowText(const THelpRow& ARow, const QString& ASub) {
    // Picks the part for one sub-command where the row has one and the common text otherwise. For
    // --json, "list" gives ListText, "download" gives DownloadText and an empty ASub gives Text.
    const char* source = ARow.Text;
    if (ASub == QLatin1String("list") && ARow.ListText)
        source = ARow.ListText;
    else if (ASub == QLatin1String("download") && ARow.DownloadText)
        source = ARow.DownloadText;
    QString text = TrLine(source);
    // The only row whose text has a %1. Filling in KSongsAtOnce here keeps the default in the
    // usage equal to the constant, and the test by address keeps arg away from texts without a
    // placeholder.
    if (&ARow.Option == &JobsOption())
        text = text.arg(KSongsAtOnce);
    if (!ASub.isEmpty() || ARow.Scope == TScope::Program)
        return text;
    return (ARow.Scope == TScope::Both ? TrLine(QT_TRANSLATE_NOOP("CommandLine", "list、download："))
                                       : TrLine(QT_TRANSLATE_NOOP("CommandLine", "download："))) +
           text;
}

QString OptionLine(const QString& ANames, const QString& ADescription) {
    return QStringLiteral("  ") + PadTo(ANames, 24) + ADescription + QLatin1Char('\n');
}

QString ListSummary() {
    return TrLine(QT_TRANSLATE_NOOP("CommandLine", "列出歌单里的歌曲：序号、歌名、歌手、时长、hash，以制表符分隔。"));
}
QString DownloadSummary() {
    return TrLine(QT_TRANSLATE_NOOP("CommandLine", "下载歌单里的全部歌曲；没有给出的选项用窗口里保存的设置。"));
}
QString DownloadExitCodes() {
    return TrLine(
        QT_TRANSLATE_NOOP("CommandLine", "退出码：0 全部成功，1 有歌曲失败，2 用法有误或歌单打不开，130/143 被中断。"));
}

// The usage of one sub-command: the options it takes (the other one's left
// out), their descriptions without the sub-command names before them.
QString SubCommandHelp(const QString& AProgram, const QString& ASub) {
    // ASub must be "list" or "download", as HelpText ensures: anything but "list" is treated as
    // download here.
    const bool list = ASub == QStringLiteral("list");
    QString text = TrLine(QT_TRANSLATE_NOOP("CommandLine", "用法：%1 %2 <链接> [选项]")).arg(AProgram, ASub) +
                   QStringLiteral("\n\n") + (list ? ListSummary() : DownloadSummary()) + QLatin1Char('\n') +
                   TrLine(QT_TRANSLATE_NOOP("CommandLine", "<链接> 是歌单的分享链接，或含有它的分享消息。")) +
                   QStringLiteral("\n\n") + TrLine(QT_TRANSLATE_NOOP("CommandLine", "选项：")) + QLatin1Char('\n');
    const std::vector<const QCommandLineOption*>& other = list ? DownloadOnly() : ListOnly();
    for (const THelpRow& row : HelpRows()) {
        // Besides the other sub-command's options, two that are not meant for a sub-command are
        // left out: --version ends the program by itself, and --print-service is refused together
        // with one. The remaining general options, such as --lang and --data-dir, stay in.
        if (&row.Option == &VersionOption() || &row.Option == &PrintServiceOption() ||
            std::find(other.begin(), other.end(), &row.Option) != other.end())
            continue;
        text += OptionLine(RowNames(row), RowText(row, ASub));
    }
    text += QLatin1Char('\n') +
            (list ? TrLine(QT_TRANSLATE_NOOP("CommandLine", "退出码：0 成功，2 用法有误或歌单打不开，130/143 被中断。"))
                  : DownloadExitCodes()) +
            QLatin1Char('\n');
    return text;
}

} // namespace

// Looks through the raw arguments without a parser, so the language can be known before any
// message is made. The value is returned unchecked and may be empty, as when --lang is the last
// argument; ParseCommandLine does the validation. The search starts after the program name and
// ends at "--", behind which words are no longer options.
QString PeekLangOption(const QStringList& AArgs) {
    for (int i = 1; i < AArgs.size(); ++i) {
        const QString& arg = AArgs.at(i);
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--lang") || arg == QLatin1String("-lang"))
            return AArgs.value(i + 1);
        // The prefix has 7 characters, so "--lang=en" gives "en".
        if (arg.startsWith(QLatin1String("--lang=")))
            return arg.mid(7);
    }
    return QString();
}

// Keeps the program name as the first entry, which QCommandLineParser::parse expects and
// PeekLangOption skips. The bytes are decoded with the system's local encoding, so Chinese folder
// names and share messages arrive as text.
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
    // parse returns false and leaves the reporting to this code, where process would print Qt's
    // message and end the program. That keeps the errors in the interface's language and the exit
    // code with ReportCommandLine.
    if (!parser.parse(AArgs)) {
        cmd.Action = TCommandLine::UsageError;
        // A name of one letter is shown with one dash and a longer one with two. Both values go
        // into a single arg call, so a "%2" inside an unknown option is not taken for a
        // placeholder.
        const QStringList unknown = parser.unknownOptionNames();
        // Qt's own words in brackets.
        if (!unknown.isEmpty())
            cmd.Error = TrLine(QT_TRANSLATE_NOOP("CommandLine", "不认识的选项：%1。（%2）"))
                            .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                                     unknown.first(),
                                 parser.errorText());
        else
            cmd.Error = TrLine(QT_TRANSLATE_NOOP("CommandLine", "命令行有误。（%1）")).arg(parser.errorText());
        return cmd;
    }
    // Help comes before every check of the sub-commands, so "download --help" works without a link
    // and wins over a wrong --jobs value. It does not win over an unknown option, which has
    // already failed in parse. A first word that is neither sub-command leaves HelpFor unset,
    // which gives the whole usage.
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
        // This branch bypasses ReadSubCommand, so it has to refuse the words list and download, or
        // any other, itself.
        if (!parser.positionalArguments().isEmpty())
            return UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--print-service 不与 list、download 同用。")));
        cmd.Action = TCommandLine::PrintService;
    } else {
        ReadSubCommand(parser, cmd);
    }
    // ReadSubCommand returns nothing and reports failure through Action. Without this test a wrong
    // --lang or --data-dir further down could replace the first error.
    if (cmd.Action == TCommandLine::UsageError)
        return cmd;
    if (parser.isSet(LangOption())) {
        cmd.Lang = parser.value(LangOption()).trimmed();
        // Needed only for the check; the command keeps the trimmed word, not the parsed language.
        TUiLanguage language;
        if (!ParseUiLanguage(cmd.Lang, language))
            return UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--lang 只能是 zh 或 en：%1。")).arg(cmd.Lang));
    }
    cmd.FileMode.Portable = parser.isSet(PortableOption());
    if (parser.isSet(DataDirOption())) {
        cmd.FileMode.DataDir = parser.value(DataDirOption());
        if (cmd.FileMode.DataDir.isEmpty()) {
            cmd = UsageError(TrLine(QT_TRANSLATE_NOOP("CommandLine", "--data-dir 后面要跟一个文件夹。")));
        }
    }
    return cmd;
}

// An empty ASubCommand, or one that is neither list nor download, gives the usage of the whole
// program.
QString HelpText(const QString& AProgram, const QString& ASubCommand) {
    const QString program = ProgramName(AProgram);
    if (ASubCommand == QStringLiteral("list") || ASubCommand == QStringLiteral("download"))
        return SubCommandHelp(program, ASubCommand);
    QString text =
        TrLine(QT_TRANSLATE_NOOP("CommandLine", "用法：%1 [选项] [list|download <链接>]")).arg(program) +
        QStringLiteral("\n\n") +
        TrLine(QT_TRANSLATE_NOOP("CommandLine",
                                 "Tivrel工具：贴入酷狗音乐的歌单分享链接，列出歌单里的歌曲，再把它们下载为 MP3 文件。")) +
        QStringLiteral("\n\n") + TrLine(QT_TRANSLATE_NOOP("CommandLine", "选项：")) + QLatin1Char('\n');
    // The empty sub-command makes RowText put the names of the sub-commands before their options
    // and use the common text of --json.
    for (const THelpRow& row : HelpRows())
        text += OptionLine(RowNames(row), RowText(row, QString()));
    // Each arg call applies to its own translated piece before the pieces are joined, so a %1 of
    // one cannot be filled by the value meant for another.
    text += QLatin1Char('\n') + TrLine(QT_TRANSLATE_NOOP("CommandLine", "不开窗口的用法：")) + QStringLiteral("\n  ") +
            TrLine(QT_TRANSLATE_NOOP("CommandLine",
                                     "%1 list <链接> [--json] [-q|--verbose] [--proxy <代理>] [--proxy-user <用户>]"))
                .arg(program) +
            QStringLiteral("\n      ") + ListSummary() + QStringLiteral("\n  ") +
            TrLine(QT_TRANSLATE_NOOP("CommandLine",
                                     "%1 download <链接> [--output <文件夹>] [--jobs <数目>] [--pattern <格式>] "
                                     "[--skip-existing]\n"
                                     "      [--no-tags] [--lyrics] [--quality <音质>] [--no-playlist] [--json] "
                                     "[-q|--verbose] [--no-progress]\n"
                                     "      [--proxy <代理>] [--proxy-user <用户>]"))
                .arg(program) +
            QStringLiteral("\n      ") + DownloadSummary() + QStringLiteral("\n      ") + DownloadExitCodes() +
            QStringLiteral("\n\n") +
            TrLine(QT_TRANSLATE_NOOP("CommandLine", "%1 list --help、%1 download --help 只列出各自的选项。")).arg(program) +
            QLatin1Char('\n');
    return text;
}

QString VersionText() {
    // TIVREL_VERSION has to be defined as a string literal, as QStringLiteral accepts nothing
    // else.
    return QStringLiteral("Tivrel工具 ") + QStringLiteral(TIVREL_VERSION) + QLatin1Char('\n');
}

// A result of 0 does not tell whether to go on: it covers the actions still to be carried out as
// well as help and version, which are finished once printed. The caller has to look at Action for
// that. Requested texts go to stdout, errors to stderr, so that redirected output stays free of
// them.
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
        Print(stderr, ACmd.Error + QLatin1Char('\n') +
                          TrLine(QT_TRANSLATE_NOOP("CommandLine", "用法见 %1 --help")).arg(ProgramName(AProgram)) +
                          QLatin1Char('\n'));
        return 2;
    }
    // Reached only if Action holds none of the listed values. The switch has no default, which
    // lets a compiler warn when a new action is not handled.
    return 2;
}
