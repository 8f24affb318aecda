// Bodies from outside have a ceiling: a response kept in memory, the inflated
// text of a compressed body, and a body streamed into the caller's device (also
// one of the request's own); a device that refuses a write is reported with its
// own reason.
#include "platform/NetHttpClient.h"
#include "tests/support/FakeService.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// AZeros zero bytes compressed by zlib, fed in pieces so that the test never
// holds the inflated size. AWindowBits: 16 + MAX_WBITS gzip, MAX_WBITS zlib,
// -MAX_WBITS raw deflate.
QByteArray CompressedZeros(qint64 AZeros, int AWindowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

// A buffer that records the largest size it reached, its largest write and
// the threads that wrote, that can refuse every write after AFailAfter bytes
// the way a full disk does, and be as slow as a busy disk.
class TRecordingBuffer : public QBuffer {
public:
    qint64 Peak = 0;
    qint64 FailAfter = -1; // -1: never
    qint64 LargestWrite = 0;
    std::set<std::thread::id> Writers;
    std::chrono::milliseconds WriteTime{0};

protected:
    qint64 writeData(const char* AData, qint64 ALength) override {
        Writers.insert(std::this_thread::get_id());
        LargestWrite = std::max(LargestWrite, ALength);
        if (WriteTime.count() > 0)
            std::this_thread::sleep_for(WriteTime);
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
    // 1 MiB of zeros past the default limit arrives as far less than 1 MiB.
    struct TCase {
        const char* Encoding;
        int WindowBits;
    } cases[] = {{"gzip", 16 + MAX_WBITS}, {"deflate", MAX_WBITS}, {"deflate", -MAX_WBITS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Encoding) + " " + std::to_string(c.WindowBits));
        const QByteArray body = CompressedZeros(33 * MiB, c.WindowBits);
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

// The body goes into the device on the asking thread, never on the
// transfer thread, in pieces no larger than the bytes that may wait for it
// (1 MiB, and one piece of libcurl's); a slow device pauses the transfer
// and the body still arrives whole and in order.
TEST_F(BodyLimitTest, AStreamedBodyIsWrittenOnTheAskingThreadInBoundedPieces) {
    std::string body(6 * MiB, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 8);
    Svc.ServeRaw("/song", 200, body, "application/octet-stream");
    // Without a length: chunks of 40 000 bytes.
    Svc.Server().Get("/chunked", [body](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](size_t AOffset, httplib::DataSink& ASink) {
                                             if (AOffset >= body.size()) {
                                                 ASink.done();
                                                 return true;
                                             }
                                             return ASink.write(body.data() + AOffset,
                                                                std::min<size_t>(40000, body.size() - AOffset));
                                         });
    });
    for (const auto& [path, slowMs] : {std::pair{"/song", 0}, std::pair{"/song", 20}, std::pair{"/chunked", 0},
                                       std::pair{"/chunked", 20}}) {
        SCOPED_TRACE(std::string(path) + " " + std::to_string(slowMs));
        TRecordingBuffer device;
        device.WriteTime = std::chrono::milliseconds(slowMs);
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        const IHTTPResponse resp = Client.Get(Svc.Url(QString::fromLatin1(path)), &device);
        EXPECT_EQ(resp->StatusCode(), 200);
        EXPECT_TRUE(device.data() == QByteArray::fromStdString(body));
        EXPECT_EQ(device.Writers, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_LE(device.LargestWrite, MiB + CURL_MAX_WRITE_SIZE);
        if (slowMs > 0) {
            // While it sleeps the rest piles up: it writes in large pieces.
            EXPECT_GT(device.LargestWrite, 256 * KiB);
        }
    }
}

// A slow device keeps the transfer paused while the bytes wait for it; the
// limit or a failed write met when the transfer goes on ends it all the same.
TEST_F(BodyLimitTest, ASlowDevicesBodyPastTheLimitOrFailingIsRefused) {
    Client.SetBodyLimits({0, 3 * MiB});
    Svc.ServeRaw("/far", 200, std::string(8 * MiB, 'c'), "application/octet-stream");
    // One byte past the limit: the last bytes are likely those held while
    // the transfer waits, and come when it goes on.
    Svc.ServeRaw("/just", 200, std::string(3 * MiB + 1, 'j'), "application/octet-stream");
    const struct {
        const char* Path;
        qint64 FailAfter;
    } cases[] = {{"/far", -1}, {"/just", -1}, {"/far", 2 * MiB}};
    for (const auto& c : cases) {
        const qint64 failAfter = c.FailAfter;
        SCOPED_TRACE(std::string(c.Path) + " " + std::to_string(failAfter));
        TRecordingBuffer device;
        device.WriteTime = std::chrono::milliseconds(30);
        device.FailAfter = failAfter;
        ASSERT_TRUE(device.open(QIODevice::ReadWrite));
        const QString message = FailureOf([&] { Client.Get(Svc.Url(QString::fromLatin1(c.Path)), &device); });
        EXPECT_TRUE(message.startsWith(failAfter < 0 ? QStringLiteral("下载的内容超过 3 MB，已放弃")
                                                     : QStringLiteral("无法写入文件：No space left on device")))
            << message.toStdString();
        EXPECT_LE(device.Peak, 3 * MiB);
        EXPECT_TRUE(device.data().isEmpty());
    }
}

TEST_F(BodyLimitTest, RefusedWriteReportsTheDevicesReason) {
    Svc.ServeRaw("/song", 200, std::string(1 * MiB, 's'), "application/octet-stream");
    // The last case fails on the last bytes, which may come to the device
    // after the transfer itself has ended.
    for (const qint64 failAfter : {qint64(0), 200 * KiB, MiB - 1}) {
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
