#pragma once
// The command-line face: `list` and `download` run on a QCoreApplication,
// with no window and no platform plugin, and share the download run of the
// window (client/DownloadRun).
#include "app/CommandLine.h"
#include "client/ServiceConfig.h"

// Runs ACmd (List, Download or PrintService) and gives the exit code: 0 every song saved
// or listed, 1 some song failed, 2 a playlist that cannot be read, 128 + the
// signal when SIGINT or SIGTERM ended it.
int RunCli(const TCommandLine& ACmd, int argc, char** argv, const TServiceConfig& AService);
