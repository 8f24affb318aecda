/*
 * Builds the result of one song download, decides whether it is worth another try, and words it
 * for the log and the progress message.
 */
#include "client/SongOutcome.h"

#include <utility>

bool TSongOutcome::Passing() const {
    // A passing failure of an earlier address outweighs a final end such as Paid, but a stopped
    // song is never passing.
    if (EarlierPassing && End != TSongEnd::Stopped)
        return true;
    switch (End) {
    case TSongEnd::NoPlayUrl:
    case TSongEnd::Network:
    case TSongEnd::NoConnection:
    case TSongEnd::NotAudio:
    case TSongEnd::Flooded:
    case TSongEnd::NoSpace:
        return true;
    case TSongEnd::AudioStatus:
        return Status >= 500 || Status == 408 || Status == 429;
    default:
        return false;
    }
}

TSongOutcome SongOutcome(TSongEnd AEnd, QString AReason, int AStatus) {
    TSongOutcome out;
    out.End = AEnd;
    out.Reason = std::move(AReason);
    out.Status = AStatus;
    return out;
}

QString FloodReason(const QString& AFlood) {
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务提示请求过于频繁（%1）")).arg(AFlood);
}

void LogSong(int AIndex, const QString& ASongName, const QString& AText, TQLogLevel ALevel) {
    // The arg call with two texts fills %2 and %3 in one pass, so a song name that itself contains
    // "%3" stays as it is.
    TQLog::Instance().Post(ALevel, QStringLiteral("下载 %1「%2」：%3").arg(AIndex).arg(ASongName, AText));
}

void LogSongOutcome(const QString& ASongName, int ATries, const TSongOutcome& AOutcome) {
    TQLog::Instance().Post(llError,
                           QStringLiteral("下载结果「%1」第 %2 次：%3").arg(ASongName).arg(ATries).arg(AOutcome.Reason));
}

QString ProgressMessage(const TSongOutcome& AOutcome, int AIndex) {
    return (AOutcome.End == TSongEnd::Saved ? QStringLiteral("下载完成----")
                                            : QStringLiteral("下载失败----")) +
           QString::number(AIndex);
}
