#pragma once
// The save folder's verdict on the file at a song's name: free, the song's
// own (skipped when the run skips existing songs), or another song's, which
// is never replaced. Reads the folder: never called under a run's lock.
#include "client/Quality.h"

#include <QString>

struct TSavedFile {
    enum TVerdict {
        Free,  // no file there (or no name, no folder)
        Own,   // the song's own file, to be replaced by its download
        Skip,  // the song's own file, taken for the song without a request
        Other, // another song's file: the song takes another name
    };
    TVerdict Verdict = Free;
    // The hash the file there holds (empty: none, or no file), and that
    // file's name (Other, Skip, Own).
    QString HeldHash;
    QString FileName;
};

// The files of AFileName's stem in ASaveDir (".mp3" and ".flac": a stem
// stands for both) against the song of AHash. A file is the song's own when
// it holds the song's hash or none (saved without tags, or by an older
// version); either file holding another song's hash makes the name another
// song's. With ASkipExisting, an own file with a size above zero is skipped
// when it is of AQuality or higher (a FLAC is lossless; an MP3 of 256 kbps or
// more is of the high quality); a lower one stays, and the song is saved
// beside it.
TSavedFile JudgeSavedFile(const QString& ASaveDir, const QString& AFileName, const QString& AHash, bool ASkipExisting,
                          TQuality AQuality = TQuality::Standard);

// The line for a song whose file name AFileName another song's file holds:
// the song is saved as ANext instead (empty: no other name is left).
QString NameTakenText(const QString& AFileName, const QString& ASongName, const QString& ANext);
