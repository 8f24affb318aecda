#pragma once
// Where the program's files live: everything (settings file, Logs/, the save
// folder) sits beside the executable. Tests point this at a temporary folder.
#include <QString>

// Full path of the running program's file, e.g. /opt/tivrel/tivrel.
QString ExeFilePath();
// Folder of the executable, without a trailing separator.
QString ExeDir();
// Overrides the executable's path (tests); an empty text restores the real one.
void SetExeFilePathForTests(const QString& APath);
