#include "platform/BodyDecoding.h"

#include "platform/BodyLimits.h"
#include "platform/Exceptions.h"

#include <QStringDecoder>
#include <QStringList>

#include <zlib.h>

#include <QIODevice>

#include <algorithm>
#include <vector>

namespace {

// Inflated output past the memory limit: not damaged data, so no other way
// of reading it is tried.
class ETooLarge : public Exception {
public:
    explicit ETooLarge(qint64 ALimit)
        : Exception(QStringLiteral(QT_TRANSLATE_NOOP(
                        "Message", "解压后的内容超过 %1，已放弃；请检查链接是否正确（decompressed body larger than %2）"))
                        .arg(NetHttpLimitText(ALimit, false), NetHttpLimitText(ALimit, true))) {}
};

// Stops as soon as the output would pass the memory limit, so a small body
// that inflates to gigabytes costs no more than the limit.
QByteArray Inflate(const QByteArray& AData, int AWindowBits, bool AAllowMembers, qint64 ALimit) {
    // A limit of zero or less means the default, the same rule as TBodyLimits::Effective.
    const qint64 limit = ALimit > 0 ? ALimit : NetHttpDefaultMemoryBodyLimit;
    QByteArray out;
    if (AData.isEmpty())
        return out; // an empty body stays empty, whatever its label
    z_stream zs{};
    // AWindowBits picks the format: 16 + MAX_WBITS reads gzip, MAX_WBITS a zlib wrapper,
    // -MAX_WBITS raw deflate without header or checksum.
    if (inflateInit2(&zs, AWindowBits) != Z_OK)
        throw Exception(QStringLiteral("Cannot start decompression"));
    // Frees zlib's state on each return and throw below. It is declared after inflateInit2 has
    // succeeded, so inflateEnd never sees a stream that was not set up.
    struct TEnd {
        z_stream* S;
        ~TEnd() { inflateEnd(S); }
    } end{&zs};

    const auto* next = reinterpret_cast<const Bytef*>(AData.constData());
    size_t left = static_cast<size_t>(AData.size());
    char chunk[64 * 1024];
    for (;;) {
        // avail_in is a uInt and may be narrower than the body's size, so at most 1 GiB is offered
        // per round.
        const uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        zs.next_in = const_cast<Bytef*>(next);
        zs.avail_in = take;
        int rc = Z_OK;
        // A completely filled chunk may mean inflate holds more output, so it is called again
        // until it leaves room in the chunk.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, as when the output ended
            // exactly with the previous full chunk. Z_NEED_DICT is not in the list and so ends as
            // damaged data.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw Exception(QStringLiteral("Damaged compressed data: %1")
                                    .arg(QString::fromLatin1(zs.msg ? zs.msg : "inflate error")));
            if (!AppendWithinLimit(out, chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out), limit))
                throw ETooLarge(limit);
        } while (rc != Z_STREAM_END && zs.avail_out == 0);
        // At the end of a member inflate leaves the bytes after it unread, so next then points at
        // the start of the following member.
        const size_t used = take - zs.avail_in;
        next += used;
        left -= used;
        if (rc == Z_STREAM_END) {
            // A gzip file may hold several members one after the other.
            if (left == 0 || !AAllowMembers)
                return out;
            // Keeps the window bits and clears the rest; the output of all members gathers in out
            // under one limit.
            if (inflateReset(&zs) != Z_OK)
                throw Exception(QStringLiteral("Damaged compressed data"));
            continue;
        }
        // Without the end of the stream, no input left means a truncated body. The test for used
        // == 0 keeps the loop from offering the same bytes forever.
        if (left == 0 || used == 0)
            throw Exception(QStringLiteral("Damaged compressed data: unexpected end of data"));
    }
}

QByteArray InflateDeflate(const QByteArray& AData, qint64 ALimit) {
    // "deflate" is meant to be zlib-wrapped; some servers send raw deflate.
    try {
        return Inflate(AData, MAX_WBITS, false, ALimit);
    } catch (const ETooLarge&) {
        // This handler must stand before the one for Exception, its base class, or an oversized
        // body would be inflated a second time as raw deflate.
        throw;
    } catch (const Exception&) {
        // Starts again from the first byte with an empty output; if this fails too, its exception
        // is the one the caller gets.
        return Inflate(AData, -MAX_WBITS, false, ALimit);
    }
}

} // namespace

// An unknown charset throws before any inflating is done. An encoding other than the exact strings
// "gzip" and "deflate" leaves the bytes as they are, and only the charset is applied.
QString DecodeBodyText(const QByteArray& ABody, const QString& AContentType, const QString& AContentEncoding,
                       qint64 AMemoryLimit) {
    QString charset;
    for (const QString& part : AContentType.split(QLatin1Char(';'))) {
        const QString t = part.trimmed();
        if (t.startsWith(QLatin1String("charset"), Qt::CaseInsensitive)) {
            const QStringList kv = t.split(QLatin1Char('='));
            // For text/html; charset="GBK" the second part splits into two pieces and the quotes
            // are stripped, leaving GBK. Without exactly one '=' the charset stays empty, which
            // means UTF-8.
            if (kv.size() == 2) {
                charset = kv[1].trimmed();
                while (!charset.isEmpty() &&
                       (charset.front() == QLatin1Char('"') || charset.front() == QLatin1Char('\'')))
                    charset.remove(0, 1);
                while (!charset.isEmpty() &&
                       (charset.back() == QLatin1Char('"') || charset.back() == QLatin1Char('\'')))
                    charset.chop(1);
            }
            // The first charset parameter decides, even if its value was unusable.
            break;
        }
    }

    QStringDecoder decoder;
    if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        decoder = QStringDecoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            throw Exception(QStringLiteral("Unsupported charset: %1").arg(charset));
    } else {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }

    if (AContentEncoding == QLatin1String("gzip"))
        return decoder.decode(Inflate(ABody, 16 + MAX_WBITS, true, AMemoryLimit));
    if (AContentEncoding == QLatin1String("deflate"))
        return decoder.decode(InflateDeflate(ABody, AMemoryLimit));
    return decoder.decode(ABody);
}

// Both devices must be open. On false, AOut may already hold the output written before the
// failure, so the caller must not take its content as complete.
bool InflateDevice(QIODevice& AIn, QIODevice& AOut, const QString& AContentEncoding, qint64 ALimit, QString& AWhy) {
    const QString encoding = AContentEncoding.trimmed().toLower();
    int windowBits = 16 + MAX_WBITS;
    if (encoding == QLatin1String("deflate")) {
        // zlib-wrapped as meant, or raw deflate as some servers send it: the
        // wrapper's first two bytes tell.
        const QByteArray head = AIn.peek(2);
        // A zlib header has 8 in the low four bits of its first byte and, read as a big-endian
        // 16-bit number, is a multiple of 31: 0x78 0x9C is 30876 = 31 * 996. The peek leaves both
        // bytes in AIn for the first read.
        const bool zlib = head.size() == 2 && (uchar(head[0]) & 0x0F) == 8 &&
                          ((uchar(head[0]) << 8) | uchar(head[1])) % 31 == 0;
        windowBits = zlib ? MAX_WBITS : -MAX_WBITS;
    } else if (encoding != QLatin1String("gzip") && encoding != QLatin1String("x-gzip")) {
        AWhy = QStringLiteral("unknown content encoding %1").arg(AContentEncoding);
        return false;
    }
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        AWhy = QStringLiteral("cannot start decompression");
        return false;
    }
    struct TEnd {
        z_stream* S;
        ~TEnd() { inflateEnd(S); }
    } end{&zs};
    qint64 written = 0;
    std::vector<char> in(64 * 1024), out(256 * 1024);
    // Kept across reads, since a member may end with one read and the next member begin with the
    // following one.
    bool ended = false;
    for (;;) {
        const qint64 n = AIn.read(in.data(), qint64(in.size()));
        if (n < 0) {
            AWhy = AIn.errorString();
            return false;
        }
        if (n == 0)
            break;
        zs.next_in = reinterpret_cast<Bytef*>(in.data());
        zs.avail_in = uInt(n);
        // Until the input is used and inflate has no output left over.
        do {
            // Tested before inflate because the loop also repeats after a full output buffer: if
            // the stream ended just there and no input is left, there is nothing more to do.
            if (ended) {
                if (zs.avail_in == 0)
                    break;
                // Another gzip member after the first.
                if (windowBits != 16 + MAX_WBITS || inflateReset(&zs) != Z_OK) {
                    AWhy = QStringLiteral("data after the end of the compressed stream");
                    return false;
                }
                ended = false;
            }
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                AWhy = QStringLiteral("damaged compressed data: %1")
                           .arg(QString::fromLatin1(zs.msg ? zs.msg : "inflate error"));
                return false;
            }
            const qint64 produced = qint64(out.size()) - zs.avail_out;
            written += produced;
            // Checked before the write, so AOut gets no more than ALimit bytes, summed over all
            // members. ALimit is used as given, with no default for zero.
            if (written > ALimit) {
                AWhy = QStringLiteral("decompressed body larger than %1").arg(NetHttpLimitText(ALimit, true));
                return false;
            }
            // A short write counts as a failure; the rest is not retried.
            if (produced > 0 && AOut.write(out.data(), produced) != produced) {
                AWhy = AOut.errorString();
                return false;
            }
            ended = rc == Z_STREAM_END;
        } while (zs.avail_in > 0 || zs.avail_out == 0);
    }
    // Reading has stopped in the middle of a member, or AIn gave no bytes at all. An empty input
    // is thus an error here, while Inflate returns an empty result for it.
    if (!ended) {
        AWhy = QStringLiteral("damaged compressed data: unexpected end of data");
        return false;
    }
    return true;
}
