#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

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

// Columns a terminal gives the text: CJK characters take two.
QString PadTo(const QString& AText, int AColumns) {
    int width = 0;
    for (QChar c : AText)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return AText + QString(qMax(1, AColumns - width), QLatin1Char(' '));
}

void Print(std::FILE* AOut, const QString& AText) {
    const QByteArray bytes = AText.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), AOut);
    std::fflush(AOut);
}

} // namespace

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

TCommandLine ParseCommandLine(const QStringList& AArgs) {
    QCommandLineParser parser;
    parser.addOptions({HelpOption(), VersionOption(), PortableOption(), DataDirOption()});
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
        return cmd;
    }
    if (parser.isSet(VersionOption())) {
        cmd.Action = TCommandLine::Version;
        return cmd;
    }
    if (!parser.positionalArguments().isEmpty()) {
        cmd.Action = TCommandLine::UsageError;
        cmd.Error = QStringLiteral("多余的参数：") + parser.positionalArguments().first() + QStringLiteral("。");
        return cmd;
    }
    cmd.FileMode.Portable = parser.isSet(PortableOption());
    if (parser.isSet(DataDirOption())) {
        cmd.FileMode.DataDir = parser.value(DataDirOption());
        if (cmd.FileMode.DataDir.isEmpty()) {
            cmd.Action = TCommandLine::UsageError;
            cmd.Error = QStringLiteral("--data-dir 后面要跟一个文件夹。");
        }
    }
    return cmd;
}

QString HelpText(const QString& AProgram) {
    const QString program = QFileInfo(AProgram).fileName().isEmpty() ? QStringLiteral("tivrel")
                                                                      : QFileInfo(AProgram).fileName();
    QString text = QStringLiteral("用法：") + program + QStringLiteral(" [选项]\n\n") +
                   QStringLiteral("Tivrel工具：贴入酷狗音乐的歌单分享链接，列出歌单里的歌曲，"
                                  "再把它们下载为 MP3 文件。\n\n选项：\n");
    const struct {
        QString Names;
        const QCommandLineOption& Option;
    } rows[] = {{QStringLiteral("-h, --help"), HelpOption()},
                {QStringLiteral("-v, --version"), VersionOption()},
                {QStringLiteral("--portable"), PortableOption()},
                {QStringLiteral("--data-dir <文件夹>"), DataDirOption()}};
    for (const auto& row : rows)
        text += QStringLiteral("  ") + PadTo(row.Names, 24) + row.Option.description() + QLatin1Char('\n');
    return text;
}

QString VersionText() {
    return QStringLiteral("Tivrel工具 ") + QStringLiteral(TIVREL_VERSION) + QLatin1Char('\n');
}

int ReportCommandLine(const TCommandLine& ACmd, const QString& AProgram) {
    switch (ACmd.Action) {
    case TCommandLine::Run:
        return 0;
    case TCommandLine::Help:
        Print(stdout, HelpText(AProgram));
        return 0;
    case TCommandLine::Version:
        Print(stdout, VersionText());
        return 0;
    case TCommandLine::UsageError:
        Print(stderr, ACmd.Error + QLatin1Char('\n') + HelpText(AProgram));
        return 2;
    }
    return 2;
}
