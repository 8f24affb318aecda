#pragma once
// The service's answers a fetch or a run could not use (refusals, unknown
// codes, bodies that do not read), kept for a report: each with its address,
// status and headers and the first 64 KiB of its body, every secret masked
// ("***": the address's tokens, keys, signatures and identifiers, every
// Cookie and Set-Cookie value, and any value of the user's own cookies
// wherever it appears). At most 500 answers and 32 MiB; what the limits
// leave out is counted. Shared by the sessions of a fetch and its runs,
// through TServiceConfig; thread-safe.
#include "platform/CookieStore.h"
#include "platform/HttpMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

// An answer's body as a report shows it: its text where it decodes, else
// the bytes as they came.
QByteArray ReportBody(const IHTTPResponse& AAnswer);

class TAnswerKeeper {
public:
    static constexpr int KMostAnswers = 500;
    static constexpr qint64 KMostBytes = qint64(32) << 20;
    static constexpr qint64 KBodyBytes = qint64(64) << 10;

    // AWhat: which request ("歌曲数据", "歌单列表"…); AWhy: why it could not
    // be used; AAnswer: the answer (null: none came, AWhy says why); ABody:
    // its body as read (the decoded text where there is one), of which the
    // first KBodyBytes are kept; ASignIn: the user's cookies, whose values
    // are masked wherever they appear.
    void Keep(const QString& AWhat, const QString& AWhy, const QString& AUrl, const IHTTPResponse& AAnswer,
              const QByteArray& ABody, const QList<TCookie>& ASignIn);

    int Kept() const;
    int LeftOut() const;
    // One file per answer ("answer-001.txt"…) and "index.txt" into ADir
    // (made when missing); false with the reason for the user.
    bool WriteTo(const QString& ADir, QString& AError) const;

private:
    struct TAnswer {
        QDateTime At;
        QString What;
        QString Why;
        QString Url;
        int Status = 0;
        QString StatusText;
        TNetHeaders Headers;
        QByteArray Body;
        qint64 BodySize = 0;
    };
    mutable std::mutex FLock;
    QList<TAnswer> FAnswers;
    qint64 FBytes = 0;
    int FLeftOut = 0;
};
