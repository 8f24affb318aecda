#pragma once
// How much of a body from outside the program is taken: a server decides how
// much it sends and how far its gzip inflates, so every body kept in memory and
// every body written into a caller's stream has a ceiling.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

constexpr qint64 NetHttpDefaultMemoryBodyLimit = 32LL * 1024 * 1024;   // 32 MiB
constexpr qint64 NetHttpDefaultStreamBodyLimit = 1024LL * 1024 * 1024; // 1 GiB

// The ceilings of one HTTP client (TNetHTTPClient::SetBodyLimits) and of what
// is made of its answers. Memory: the largest body kept in memory, both a
// response without a stream and the inflated output of DecodeBodyText.
// Stream: the largest body written into a caller's stream. A value below 1
// stands for its default.
struct TBodyLimits {
    qint64 Memory = NetHttpDefaultMemoryBodyLimit;
    qint64 Stream = NetHttpDefaultStreamBodyLimit;
    // The limits with every value below 1 replaced by its default.
    TBodyLimits Effective() const {
        return {Memory > 0 ? Memory : NetHttpDefaultMemoryBodyLimit, Stream > 0 ? Stream : NetHttpDefaultStreamBodyLimit};
    }
};

// A limit as messages show it: "32 MB" (AEnglish: "32 MiB"), in KB or bytes
// when it is no whole number of MiB.
QString NetHttpLimitText(qint64 ABytes, bool AEnglish);

// Appends ALength bytes to ABody unless that would make it larger than
// ALimit; then appends nothing and returns false. The buffer grows at most to
// the limit, so a body refused at the limit has cost about the limit.
bool AppendWithinLimit(QByteArray& ABody, const char* AData, qsizetype ALength, qint64 ALimit);
