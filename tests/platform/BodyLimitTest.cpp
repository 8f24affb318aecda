// Bodies from outside have a ceiling: a response kept in memory, the inflated
// text of a compressed body, and a body streamed into the caller's device (also
// one of the request's own); a device that refuses a write is reported with its
// own reason.
#include "platform/NetHttpClient.h"
#include "tests/support/FakeService.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// AZeros zero bytes compressed by zlib, fed in pieces so that the test never
// holds the inflated size. AWindowBits: 16 + MAX_WBITS gzip, MAX_WBITS zlib,
// -MAX_WBITS raw deflate.
QByteArray CompressedZeros(qint64 AZeros, int AWindowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const QByteArray zeros(MiB, '\0');
    QByteArray out;
    char chunk[64 * 1024];
    qint64 left = AZeros;
    int rc = Z_OK;
    do {
        const qint64 take = std::min<qint64>(left, zeros.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = static_cast<uInt>(take);
        left -= take;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (left > 0);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// A buffer that records the largest size it reached, and that can refuse
// every write after AFailAfter bytes the way a full disk does.
class TRecordingBuffer : public QBuffer {
public:
    qint64 Peak = 0;
    qint64 FailAfter = -1; // -1: never

protected:
    qint64 writeData(const char* AData, qint64 ALength) override {
        if (FailAfter >= 0 && size() + ALength > FailAfter) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 n = QBuffer::writeData(AData, ALength);
        Peak = std::max(Peak, size());
        return n;
    }
};

class BodyLimitTest : public ::testing::Test {
protected:
    // The message of the ENetHTTPClientException that AFunc raises; empty if none.
    template <typename TFunc> static QString FailureOf(TFunc AFunc) {
        try {
            AFunc();
        } catch (const ENetHTTPClientException& e) {
            return e.Message();
        }
        return {};
    }

    TFakeService Svc;
    TNetHTTPClient Client;
};

// Each client has its own limits: defaults, set, back to the defaults; one
// client's limits change nothing of another's.
TEST_F(BodyLimitTest, EachClientHasItsOwnLimits) {
    EXPECT_EQ(Client.BodyLimits().Memory, 32 * MiB);
    EXPECT_EQ(Client.BodyLimits().Stream, 1024 * MiB);
    Client.SetBodyLimits({5, 7});
    EXPECT_EQ(Client.BodyLimits().Memory, 5);
    EXPECT_EQ(Client.BodyLimits().Stream, 7);
    TNetHTTPClient other;
    EXPECT_EQ(other.BodyLimits().Memory, 32 * MiB);
    Svc.ServeRaw("/six", 200, "123456", "application/octet-stream");
    EXPECT_EQ(other.Get(Svc.Url(QStringLiteral("/six")))->ContentBytes(), QByteArray("123456"));
    EXPECT_THROW(Client.Get(Svc.Url(QStringLiteral("/six"))), ENetHTTPClientException);
    Client.SetBodyLimits({0, -1});
    EXPECT_EQ(Client.BodyLimits().Memory, 32 * MiB);
    EXPECT_EQ(Client.BodyLimits().Stream, 1024 * MiB);
}

TEST_F(BodyLimitTest, CompressedBodyThatInflatesPastTheLimitIsRefused) {
    // 200 MiB of zeros arrive as a few hundred KB; the default limit applies.
    struct TCase {
        const char* Encoding;
        int WindowBits;
    } cases[] = {{"gzip", 16 + MAX_WBITS}, {"deflate", MAX_WBITS}, {"deflate", -MAX_WBITS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Encoding) + " " + std::to_string(c.WindowBits));
        const QByteArray body = CompressedZeros(200 * MiB, c.WindowBits);
        ASSERT_LT(body.size(), 1 * MiB);
        const std::string path = "/bomb" + std::to_string(c.WindowBits + 100);
        Svc.ServeRaw(path, 200, body.toStdString(), "application/octet-stream",
                     {{"Content-Encoding", c.Encoding}});
        const IHTTPResponse resp = Client.Get(Svc.Url(QString::fromStdString(path)));
        ASSERT_EQ(resp->ContentBytes(), body);
        QString message;
        try {
            resp->ContentAsString();
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("解压后的内容超过 32 MB，已放弃")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("32 MiB"))) << message.toStdString();
    }
    // Right at the limit the text is still given.
    EXPECT_EQ(DecodeBodyText(CompressedZeros(64 * KiB, 16 + MAX_WBITS), {}, QStringLiteral("gzip"), 64 * KiB).size(),
              64 * KiB);
    EXPECT_THROW(DecodeBodyText(CompressedZeros(64 * KiB + 1, 16 + MAX_WBITS), {}, QStringLiteral("gzip"), 64 * KiB),
                 Exception);
}

TEST_F(BodyLimitTest, BodyInMemoryPastTheLimitIsRefused) {
    Client.SetBodyLimits({64 * KiB, 0});
    Svc.ServeRaw("/at", 200, std::string(64 * KiB, 'a'), "application/octet-stream");
    Svc.ServeRaw("/past", 200, std::string(64 * KiB + 1, 'b'), "application/octet-stream");
    Svc.ServeRaw("/far", 200, std::string(8 * MiB, 'c'), "application/octet-stream");

    EXPECT_EQ(Client.Get(Svc.Url(QStringLiteral("/at")))->ContentBytes().size(), 64 * KiB);
    for (const char* path : {"/past", "/far"}) {
        SCOPED_TRACE(path);
        const QString message = FailureOf([&] { Client.Get(Svc.Url(QString::fromLatin1(path))); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("服务器的回应超过 64 KB，已放弃")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("response larger than 64 KiB"))) << message.toStdString();
    }
    // The client is still usable afterwards.
    EXPECT_EQ(Client.Get(Svc.Url(QStringLiteral("/at")))->StatusCode(), 200);
}

TEST_F(BodyLimitTest, StreamedBodyPastTheLimitIsRefusedAndNeverHeld) {
    Client.SetBodyLimits({0, 64 * KiB});
    Svc.ServeRaw("/at", 200, std::string(64 * KiB, 'a'), "application/octet-stream");
    Svc.ServeRaw("/far", 200, std::string(8 * MiB, 'c'), "application/octet-stream");

    TRecordingBuffer at;
    ASSERT_TRUE(at.open(QIODevice::ReadWrite));
    Client.Get(Svc.Url(QStringLiteral("/at")), &at);
    EXPECT_EQ(at.size(), 64 * KiB);

    TRecordingBuffer far;
    far.setData("HEAD");
    ASSERT_TRUE(far.open(QIODevice::ReadWrite));
    ASSERT_TRUE(far.seek(4));
    const QString message = FailureOf([&] { Client.Get(Svc.Url(QStringLiteral("/far")), &far); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("下载的内容超过 64 KB，已放弃"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("download larger than 64 KiB"))) << message.toStdString();
    EXPECT_LE(far.Peak, 4 + 64 * KiB);
    EXPECT_EQ(far.data(), QByteArray("HEAD")); // a failed request leaves nothing behind
}

TEST_F(BodyLimitTest, ARequestsOwnCeilingRefusesABodyAnnouncedOrSentPastIt) {
    const std::string over(64 * KiB + 1, 'o');
    Svc.ServeRaw("/at", 200, std::string(64 * KiB, 'a'), "application/octet-stream");
    Svc.ServeRaw("/announced", 200, over, "application/octet-stream");
    Svc.Server().Get("/unannounced", [over](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [over](size_t AOffset, httplib::DataSink& ASink) {
                if (AOffset >= over.size()) {
                    ASink.done();
                    return true;
                }
                return ASink.write(over.data() + AOffset, std::min<size_t>(4 * KiB, over.size() - AOffset));
            });
    });

    TRecordingBuffer at;
    ASSERT_TRUE(at.open(QIODevice::ReadWrite));
    EXPECT_EQ(Client.Get(Svc.Url(QStringLiteral("/at")), &at, 64 * KiB)->StatusCode(), 200);
    EXPECT_EQ(at.size(), 64 * KiB);

    const struct {
        const char* Path;
        qint64 MostWritten;
    } cases[] = {
        {"/announced", 0}, // refused by its Content-Length, before any of the body
        {"/unannounced", 64 * KiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TRecordingBuffer device;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        const QString message =
            FailureOf([&] { Client.Get(Svc.Url(QString::fromLatin1(c.Path)), &device, 64 * KiB); });
        EXPECT_EQ(message, QStringLiteral("回应超过 64 KB，已放弃（response larger than 64 KiB）"));
        EXPECT_LE(device.Peak, c.MostWritten);
        EXPECT_TRUE(device.data().isEmpty());
    }

    // The ceiling was the request's own.
    TRecordingBuffer later;
    ASSERT_TRUE(later.open(QIODevice::ReadWrite));
    Client.Get(Svc.Url(QStringLiteral("/announced")), &later);
    EXPECT_EQ(later.data(), QByteArray::fromStdString(over));
}

TEST_F(BodyLimitTest, RefusedWriteReportsTheDevicesReason) {
    Svc.ServeRaw("/song", 200, std::string(1 * MiB, 's'), "application/octet-stream");
    for (const qint64 failAfter : {qint64(0), 200 * KiB}) {
        SCOPED_TRACE(failAfter);
        TRecordingBuffer device;
        device.FailAfter = failAfter;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        const QString message = FailureOf([&] { Client.Get(Svc.Url(QStringLiteral("/song")), &device); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("无法写入文件：No space left on device")))
            << message.toStdString();
        EXPECT_TRUE(device.data().isEmpty());
    }
}

} // namespace
