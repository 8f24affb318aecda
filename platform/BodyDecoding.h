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
// output larger than NetHttpMemoryBodyLimit (it stops there, so the cost stays
// near the limit).
QString DecodeBodyText(const QByteArray& ABody, const QString& AContentType, const QString& AContentEncoding);
