#pragma once
// Turning a response body into text: the charset of its Content-Type and the
// gzip or deflate of its Content-Encoding.
#include "platform/BodyLimits.h"

#include <QByteArray>
#include <QString>

// Turns a response body into text: charset from AContentType (UTF-8 when none
// or "utf-8"), after inflating the body when AContentEncoding is exactly "gzip"
// (or "deflate", which the session also advertises). Raises Exception for a
// charset name the system does not know, damaged compressed data, or inflated
// output larger than AMemoryLimit (it stops there, so the cost stays near the
// limit).
QString DecodeBodyText(const QByteArray& ABody, const QString& AContentType, const QString& AContentEncoding,
                       qint64 AMemoryLimit = NetHttpDefaultMemoryBodyLimit);

class QIODevice;

// Inflates a body that was streamed into AIn as received (from AIn's
// position on) into AOut, for AContentEncoding "gzip", "x-gzip" or
// "deflate" (zlib-wrapped or raw). Stops with false and the reason in AWhy
// for damaged data, a failed read or write, or output past ALimit bytes.
bool InflateDevice(QIODevice& AIn, QIODevice& AOut, const QString& AContentEncoding, qint64 ALimit, QString& AWhy);
