#pragma once
// The program's command line, read before any application object exists, so
// that --help and --version need no display and a wrong option ends with the
// usage before a window could open.
#include "client/SongsAtOnce.h"
#include "platform/AppPaths.h"

#include <QString>
#include <QStringList>

struct TCommandLine {
    // Run: the window. List, Download: the sub-commands, without a window.
    // PrintService: --print-service, the service's addresses in force.
    enum TAction { Run, Help, Version, UsageError, List, Download, PrintService };
    TAction Action = Run;
    // --portable, --data-dir DIR.
    TFileModeRequest FileMode;
    // List, Download: the share link (or a message holding it).
    QString Link;
    // List, Download: --json (list: one array on stdout; download: JSON
    // Lines on stdout, one object a song's outcome and a last summary).
    bool Json = false;
    // List, Download: -q/--quiet (only failures and the summary on stderr),
    // --verbose (each request's address, its secrets masked, and status on
    // stderr). Never both.
    bool Quiet = false;
    bool Verbose = false;
    // Download: --no-progress (no live area on a terminal).
    bool NoProgress = false;
    // Download: --output DIR (empty: the stored choice), --jobs N (1-10),
    // --pattern (-1: the stored choice, 0: 歌名, 1: 歌手 - 歌名),
    // --skip-existing (off: the stored choice).
    QString OutputDir;
    int Jobs = KSongsAtOnce;
    int Pattern = -1;
    bool SkipExisting = false;
    // List, Download: --proxy http://host:port (an empty value: no proxy),
    // --proxy-user USER; unset, the stored choices hold. The password never
    // comes from the command line.
    bool ProxySet = false;
    QString ProxyHost;
    int ProxyPort = 0;
    bool ProxyUserSet = false;
    QString ProxyUser;
    // List, Download: --cookies FILE, the user's own sign-in (a cookies file
    // or a file holding a Cookie header); empty: the window's stored one.
    QString CookiesFile;
    // List, Download: --keep-answers DIR, the service's answers the program
    // could not use kept there for a report; empty: none kept.
    QString KeepAnswersDir;
    // Download: --no-tags, --lyrics, --no-playlist (unset: the stored choices).
    bool NoTags = false;
    bool Lyrics = false;
    bool NoPlaylist = false;
    // Download: --quality standard|high|lossless as the stored 音质 (0, 1,
    // 2; -1: the stored choice).
    int Quality = -1;
    // --lang zh|en: the interface's language (empty: the stored choice, else
    // the system's).
    QString Lang;
    // UsageError: what is wrong, in the interface's language (as it was when
    // the command line was read).
    QString Error;
    // Help: "list" or "download" for that sub-command's options alone
    // (tivrel list --help), empty for the whole usage.
    QString HelpFor;
};

// The value of --lang (or --lang=) in AArgs, looked for before the command
// line is read so that its usage and errors come in that language; empty
// when not given.
QString PeekLangOption(const QStringList& AArgs);
// The arguments as text, the program first.
QStringList ArgumentsOf(int argc, char** argv);
TCommandLine ParseCommandLine(const QStringList& AArgs);
// The usage; AProgram is the program as it was called. ASubCommand "list"
// or "download": that sub-command's usage and options alone.
QString HelpText(const QString& AProgram, const QString& ASubCommand = QString());
QString VersionText();
// Prints what Help (stdout), Version (stdout) or UsageError (stderr: the
// error on one line, then where the usage is) has to say; the exit code: 0,
// or 2 for a usage error.
int ReportCommandLine(const TCommandLine& ACmd, const QString& AProgram);
