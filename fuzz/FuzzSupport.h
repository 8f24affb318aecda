#pragma once
// Small helpers shared by the fuzz targets: the input as text, split into
// lines, and a check that stops the run the way a sanitizer finding does.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline QByteArray FuzzBytes(const uint8_t* AData, size_t ASize) {
    return QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
}

inline QString FuzzText(const uint8_t* AData, size_t ASize) {
    return QString::fromUtf8(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
}

// The first ACount - 1 lines of ABytes, then the rest as the last part (which
// may hold further line feeds). Fewer parts when the input has fewer lines.
inline QList<QByteArray> FuzzSplit(const QByteArray& ABytes, int ACount) {
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() < ACount - 1) {
        const qsizetype lf = ABytes.indexOf('\n', from);
        if (lf < 0)
            break;
        parts.append(ABytes.mid(from, lf - from));
        from = lf + 1;
    }
    parts.append(ABytes.mid(from));
    return parts;
}

// A broken property of the code under test: reported and ended like a crash,
// so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
