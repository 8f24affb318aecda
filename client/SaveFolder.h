#pragma once
// The save folder's verdict on the file at a song's name: free, the song's
// own (skipped when the run skips existing songs), or another song's, which
// is never replaced. Reads the folder: never called under a run's lock.
#include <QString>

struct TSavedFile {
    enum TVerdict {
        Free,  // no file there (or no name, no folder)
        Own,   // the song's own file, to be replaced by its download
        Skip,  // the song's own file, taken for the song without a request
        Other, // another song's file: the song takes another name
    };
    TVerdict Verdict = Free;
    // The hash the file there holds (empty: none, or no file).
    QString HeldHash;
};

// The file AFileName in ASaveDir against the song of AHash. A file is the
// song's own when it holds the song's hash or none (saved without tags, or
// by an older version); with ASkipExisting, its own file with a size above
// zero is skipped.
TSavedFile JudgeSavedFile(const QString& ASaveDir, const QString& AFileName, const QString& AHash,
                          bool ASkipExisting);

// The line for a song whose file name AFileName another song's file holds:
// the song is saved as ANext instead (empty: no other name is left).
QString NameTakenText(const QString& AFileName, const QString& ASongName, const QString& ANext);
