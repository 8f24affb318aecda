#pragma once
// How one download of a song ends: every way, with a Chinese reason, which
// of them are worth another try, and the song's lines in the log.
#include "client/Quality.h"
#include "platform/QLog.h"

#include <QString>

// How one download of a song ended.
enum class TSongEnd {
    Saved,
    NoPlayUrl,    // no answer of the tries named a play URL (passing)
    EmptyPlayUrl, // the service gives no address for the song (final)
    Paid,         // the song must be paid for (final)
    Unavailable,  // a source says the song cannot be had (final)
    Preview,      // the service gives a preview clip only (final)
    BadPlayUrl,   // the address is not a web address (final)
    AudioStatus,  // the audio answer's HTTP status (passing for 5xx, 408, 429)
    Network,      // the audio transfer failed or was cut (passing)
    NoConnection, // a song-data request got no answer at all (passing)
    NotAudio,     // the audio address answered with something else (passing)
    WriteError,   // the file cannot be written (final)
    NoSpace,      // the save folder's disk is full (passing)
    BadName,      // no file name can be made for the song (final)
    Flooded,      // the service asks to slow down (the run pauses)
    Stopped,      // the run was stopped before the song ended
};

struct TSongOutcome {
    TSongEnd End = TSongEnd::Stopped;
    // What happened, in Chinese, for the row's remark and the log.
    QString Reason;
    int Status = 0; // HTTP status of the audio, when there was one
    // An earlier attempt of the same download (another address of the song)
    // failed for a passing reason: the whole download counts as passing.
    bool EarlierPassing = false;
    // NoSpace: how large the song's file would be (its answer's length; -1:
    // unknown).
    qint64 Size = -1;
    // The file a saved song went into, in the save folder (its name's stem
    // with the extension of what came: ".mp3" or ".flac").
    QString FileName = QString();
    // The quality saved, and what says it is below the one asked
    // (QualityNote; empty when as asked).
    TQuality Quality = TQuality::Standard;
    QString QualityNote = QString();
    // Worth another try later: the service or the network may do better.
    bool Passing() const;
};

TSongOutcome SongOutcome(TSongEnd AEnd, QString AReason, int AStatus = 0);

// The reason of a song that a flooded service ended, AFlood being what said
// so (FloodSignal).
QString FloodReason(const QString& AFlood);

// A line of the log about the song at row AIndex: "下载 <index>「<name>」：<text>".
void LogSong(int AIndex, const QString& ASongName, const QString& AText, TQLogLevel ALevel = llError);

// The log's line of a download of ASongName, its ATries-th in the run, that
// ended with AOutcome: "下载结果「<name>」第 <n> 次：<reason>".
void LogSongOutcome(const QString& ASongName, int ATries, const TSongOutcome& AOutcome);

// The progress message of a download that ended with AOutcome:
// "下载完成----<index>" or "下载失败----<index>".
QString ProgressMessage(const TSongOutcome& AOutcome, int AIndex);
