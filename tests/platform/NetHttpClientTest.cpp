// The HTTP client under the session: body text decoding, the cookie store's
// rules, GET into a stream, the request core with bodies, the response
// time-out and the process-wide abort.
#include "platform/NetHttpClient.h"
#include "platform/TransferThread.h"
#include "tests/support/TestGate.h"
#include "tests/support/FakeService.h"
#include "tests/support/TimeScale.h"

#include <QBuffer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Runs the client code against known inputs and checks both what it returns and what reaches the
// server. The decoding and cookie tests need no server: they pass bytes, header values and
// addresses straight to DecodeBodyText and TCookieManager. The request tests share the ClientTest
// fixture, whose fake service answers by path and keeps a record of the requests it got, so a test
// can compare the caller's view with the wire. A gate holds a handler back where a reply must not
// come, which lets the time-out and abort tests see the client give up by itself. The abort switch
// outlives a single client, so the fixture resets it after each test.
const QByteArray GbkHello("\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7"); // 你好，世界
// The same five characters as GbkHello: 10 bytes there, two per character, but 15 bytes in UTF-8.
// Decoding with the wrong charset therefore cannot give this string by chance.
const QString Hello = QStringLiteral("你好，世界");

// ---- body text decoding ------------------------------------------------------

TEST(DecodeBodyTextTest, FindsTheCharsetAndInflates) {
    const QByteArray utf8 = Hello.toUtf8();
    // GzipForTests works on std::string, so the bytes go there and back; both types carry a
    // length, so zero bytes inside the gzip data survive.
    const QByteArray gzUtf8 = QByteArray::fromStdString(GzipForTests(utf8.toStdString()));
    const QByteArray gzGbk = QByteArray::fromStdString(GzipForTests(GbkHello.toStdString()));
    // A body that is UTF-8 while its header is malformed shows the fallback: "charset=gbk=x" and
    // "xcharset=gbk" name no charset, so the text is read as UTF-8. Had GBK been taken from them,
    // the result would differ from Hello. Rows with a GBK body prove the opposite, that the
    // charset was found despite spaces, quotes or letter case.
    struct TCase {
        const char* Name;
        QByteArray Body;
        QString ContentType, ContentEncoding;
        QString Expected;
    } cases[] = {
        {"no content type", utf8, {}, {}, Hello},
        {"utf-8 any case", utf8, QStringLiteral("text/html; charset=UTF-8"), {}, Hello},
        {"gbk", GbkHello, QStringLiteral("text/html; charset=gbk"), {}, Hello},
        {"gbk spaced and quoted", GbkHello, QStringLiteral("text/html ;  Charset = 'GBK' "), {}, Hello},
        {"gbk double quotes", GbkHello, QStringLiteral("text/html;charset=\"GBK\""), {}, Hello},
        {"first charset part wins",
         GbkHello,
         QStringLiteral("text/html; charset=gbk; charset=utf-8"),
         {},
         Hello},
        {"two equals signs: no charset", utf8, QStringLiteral("text/html; charset=gbk=x"), {}, Hello},
        {"part must begin with charset", utf8, QStringLiteral("text/html; xcharset=gbk"), {}, Hello},
        {"gzip utf-8", gzUtf8, QStringLiteral("text/html; charset=utf-8"), QStringLiteral("gzip"), Hello},
        {"gzip gbk", gzGbk, QStringLiteral("text/html; charset=GBK"), QStringLiteral("gzip"), Hello},
        {"gzip name is exact", utf8, {}, QStringLiteral("identity"), Hello},
        {"empty gzip member list",
         QByteArray::fromStdString(GzipForTests("")),
         {},
         QStringLiteral("gzip"),
         {}},
        {"two gzip members", gzUtf8 + gzUtf8, {}, QStringLiteral("gzip"), Hello + Hello},
        // qCompress: a 4-byte length, then a zlib stream (2-byte header, 4-byte check)
        {"deflate", qCompress(utf8).mid(4), {}, QStringLiteral("deflate"), Hello},
        {"raw deflate", qCompress(utf8).mid(6).chopped(4), {}, QStringLiteral("deflate"), Hello},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeBodyText(c.Body, c.ContentType, c.ContentEncoding), c.Expected);
    }
    // "GZIP" is not "gzip": the bytes are decoded as they are.
    EXPECT_NE(DecodeBodyText(gzUtf8, {}, QStringLiteral("GZIP")), Hello);
}

// Errors must reach the caller as exceptions, never as partly decoded text.
TEST(DecodeBodyTextTest, UnknownCharsetOrDamagedGzipRaises) {
    const QByteArray gz = QByteArray::fromStdString(GzipForTests(Hello.toUtf8().toStdString()));
    // The body is plain ASCII, which the UTF-8 fallback would decode without trouble, so the
    // exception shows that an unknown charset is not treated like a missing one.
    EXPECT_THROW(DecodeBodyText("abc", QStringLiteral("text/html; charset=x-no-such"), {}), Exception);
    EXPECT_THROW(DecodeBodyText("plain text", {}, QStringLiteral("gzip")), Exception);
    // A gzip member ends in 8 bytes, a 4-byte checksum and a 4-byte length. Cutting 6 leaves the
    // compressed data whole but the checksum incomplete, so a decoder that stops at the end of the
    // data would miss the damage.
    EXPECT_THROW(DecodeBodyText(gz.left(gz.size() - 6), {}, QStringLiteral("gzip")), Exception); // cut short
    QByteArray flipped = gz;
    // A gzip header without optional fields takes 10 bytes, so index 12 then falls in the
    // compressed data rather than in the header.
    flipped[12] = static_cast<char>(flipped[12] ^ 0x55);
    EXPECT_THROW(DecodeBodyText(flipped, {}, QStringLiteral("gzip")), Exception);
    // Bytes after a complete member are accepted only if they form another member, as in the "two
    // gzip members" row above; anything else raises.
    EXPECT_THROW(DecodeBodyText(gz + "trailing junk", {}, QStringLiteral("gzip")), Exception);
}

TEST(StatusTextTest, StandardPhrases) {
    EXPECT_EQ(StandardStatusText(404), QStringLiteral("Not Found"));
    EXPECT_EQ(StandardStatusText(203), QStringLiteral("Non-Authoritative Information"));
    // 599 has no standard phrase, and the answer is an empty string rather than an error.
    EXPECT_EQ(StandardStatusText(599), QString());
}

// ---- cookie store -------------------------------------------------------------

struct TCookieCase {
    // The value of a Set-Cookie header, as received in a response from the address in From.
    const char* SetCookie;
    const char* From;
    const char* To;
    const char* Expected; // Cookie header at To
};

TEST(CookieManagerTest, AppliesDomainPathSecureAndExpiryRules) {
    const TCookieCase cases[] = {
        // host-only: the exact host, under the default path (the folder of the page)
        {"a=1", "https://h.test/dir/page", "https://h.test/dir/x", "a=1"},
        {"a=1", "https://h.test/dir/page", "https://h.test/dirx", ""},
        {"a=1", "https://h.test/dir/page", "https://sub.h.test/dir/x", ""},
        {"a=1", "https://h.test/page", "https://h.test/", "a=1"},
        // domain cookies
        {"a=1; Domain=h.test", "https://www.h.test/", "https://h.test/", "a=1"},
        {"a=1; Domain=.H.test", "https://www.h.test/", "https://x.y.h.test/", "a=1"},
        {"a=1; Domain=h.test", "https://www.h.test/", "https://evilh.test/", ""},
        {"a=1; Domain=other.test", "https://h.test/", "https://other.test/", ""},
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", "http://127.0.0.1/", ""},
        // path
        {"a=1; Path=/p", "https://h.test/", "https://h.test/p/q", "a=1"},
        {"a=1; Path=/p", "https://h.test/", "https://h.test/pq", ""},
        {"a=1; Path=relative", "https://h.test/d/e", "https://h.test/d/", "a=1"},
        // secure
        {"a=1; Secure", "https://h.test/", "https://h.test/", "a=1"},
        {"a=1; Secure", "https://h.test/", "http://h.test/", ""},
        {"a=1; Secure", "http://h.test/", "https://h.test/", ""},
        // expiry; Max-Age wins over Expires
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "https://h.test/", "https://h.test/", ""},
        {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "https://h.test/", "https://h.test/", "a=1"},
        {"a=1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "https://h.test/", "https://h.test/",
         "a=1"},
        {"a=1; Max-Age=0", "https://h.test/", "https://h.test/", ""},
        {"a=1; Max-Age=junk", "https://h.test/", "https://h.test/", "a=1"},
        // malformed pairs
        {"noequals", "https://h.test/", "https://h.test/", ""},
        {"=novalue", "https://h.test/", "https://h.test/", ""},
        {" spaced = value ; HttpOnly", "https://h.test/", "https://h.test/", "spaced=value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.SetCookie) + " from " + c.From + " to " + c.To);
        // A new store for every row, so that no cookie left by an earlier row can satisfy or spoil
        // a later one.
        TCookieManager m;
        m.AddServerCookie(QString::fromLatin1(c.SetCookie), QUrl(QString::fromLatin1(c.From)));
        EXPECT_EQ(m.CookieHeaderFor(QUrl(QString::fromLatin1(c.To))), QString::fromLatin1(c.Expected));
    }
}

TEST(CookieManagerTest, ReplacesInPlaceAndOrdersByPathThenAge) {
    TCookieManager m;
    const QUrl url(QStringLiteral("https://h.test/a/b"));
    // No Domain attribute is given in these headers, so the cookies belong to the host of the url
    // alone; that is what HostOnly and Domain are checked for below.
    m.AddServerCookie(QStringLiteral("x=1; Path=/"), url);
    m.AddServerCookie(QStringLiteral("y=2; Path=/"), url);
    m.AddServerCookie(QStringLiteral("z=3; Path=/a"), url);
    m.AddServerCookie(QStringLiteral("X=9; path=/"), url); // same name, domain, path in another case
    const QList<TCookie> all = m.Cookies();
    // Four headers leave three cookies, since X=9 takes the place of x=1. It keeps index 0 but
    // brings its own spelling of the name.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].Name, QStringLiteral("X"));
    EXPECT_EQ(all[0].Value, QStringLiteral("9"));
    EXPECT_TRUE(all[0].HostOnly);
    EXPECT_EQ(all[0].Domain, QStringLiteral("h.test"));
    // z comes first because its path /a is longer than /. X and y share the path /, so age
    // decides, and X counts as the older one because it inherited the place of x.
    EXPECT_EQ(m.CookieHeaderFor(url), QStringLiteral("z=3; X=9; y=2"));
}

TEST(CookieManagerTest, OfferedCookiesNeedAMatchingUrl) {
    TCookie c;
    c.Name = QStringLiteral("a");
    c.Value = QStringLiteral("1");
    c.Domain = QStringLiteral(".h.test");
    c.Path = QStringLiteral("/");
    TCookieManager m;
    // An empty url has no host to match the domain against, so the cookie is refused, just as it
    // is for a foreign host.
    EXPECT_FALSE(m.AddCookie(c, QUrl()));
    EXPECT_FALSE(m.AddCookie(c, QUrl(QStringLiteral("https://other.test/"))));
    EXPECT_TRUE(m.AddCookie(c, QUrl(QStringLiteral("https://h.test")))); // no path counts as "/"
    EXPECT_EQ(m.CookieHeaderFor(QUrl(QStringLiteral("https://www.h.test/x"))), QStringLiteral("a=1"));
    c.Value = QStringLiteral("2");
    // "A" still replaces "a", since names are compared without regard to case; the store must hold
    // one cookie afterwards, with the new value.
    c.Name = QStringLiteral("A");
    EXPECT_TRUE(m.AddCookie(c, QUrl(QStringLiteral("https://h.test/x"))));
    ASSERT_EQ(m.Cookies().size(), 1);
    EXPECT_EQ(m.Cookies()[0].Value, QStringLiteral("2"));
}

// ---- requests -------------------------------------------------------------------


class ClientTest : public ::testing::Test {
protected:
    // Runs even when a test stopped at a failed ASSERT. A switch left on would make the requests
    // of later tests in this process fail.
    void TearDown() override { NetHttpResetAbort(); }
    // Outlives the service, whose handlers may still be leaving Wait().
    TGate Gate;
    TFakeService Svc;
    // Declared last and so destroyed first, while the service and the gate still exist.
    TNetHTTPClient Client;
};

TEST_F(ClientTest, StreamGetKeepsOnlyTheFinalBodyAndRestoresThePosition) {
    Svc.ServeRedirect("/r", "/bytes", 302);
    Svc.ServeRaw("/bytes", 200, "final body", "application/octet-stream");
    QBuffer buffer;
    buffer.setData("HEAD");
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // Position 4 is the end of "HEAD", so the body must be written from there and the bytes before
    // it left alone.
    ASSERT_TRUE(buffer.seek(4));
    const IHTTPResponse resp = Client.Get(Svc.Url(QStringLiteral("/r")), &buffer);
    EXPECT_EQ(resp->StatusCode(), 200);
    EXPECT_EQ(buffer.data(), QByteArray("HEADfinal body"));
    EXPECT_EQ(buffer.pos(), 4);
    // With a stream given, the body goes to the stream only and the response object holds none of
    // it.
    EXPECT_TRUE(resp->ContentBytes().isEmpty());
    // The response reports the address reached after the redirect, not the one asked for.
    EXPECT_EQ(resp->Url(), Svc.Url(QStringLiteral("/bytes")));

    // Failures leave the stream as it was: before a connection, and after
    // bodies have arrived (a redirect loop).
    Svc.ServeRedirect("/loop", "/loop", 307);
    TRefusedPort refused;
    for (const QString& url : {refused.Url(), Svc.Url(QStringLiteral("/loop"))}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_THROW(Client.Get(url, &buffer), ENetHTTPClientException);
        // The buffer held "HEADfinal body" after the successful GET, so "HEAD" here means that a
        // failed GET also drops whatever stood after the starting position 4.
        EXPECT_EQ(buffer.data(), QByteArray("HEAD"));
        EXPECT_EQ(buffer.pos(), 4);
    }
    // One first request and five followed redirects make 6; the next redirect raises instead of
    // being followed.
    EXPECT_EQ(Svc.RequestsTo("/loop").size(), 6u);
}

TEST_F(ClientTest, RequestCoreSendsBodiesAndTurns303IntoGet) {
    Svc.Server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "application/octet-stream");
    });
    Svc.Server().Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content(req.body, "application/octet-stream");
    });
    // Multipart fields are echoed as "name=value;" in the order received.
    Svc.Server().Post(
        "/fields", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
            // The first callback runs once at the start of a field, the second with pieces of its
            // value, which is why the value is appended. Fields x=1 and y=2 give "x=1y=2", with
            // nothing between them. Returning true lets the reading go on.
            std::string out;
            reader(
                [&out](const httplib::MultipartFormData& AField) {
                    out += AField.name + "=";
                    return true;
                },
                [&out](const char* AData, size_t ALength) {
                    out.append(AData, ALength);
                    return true;
                });
            // Each field's value ends where the next name starts.
            res.set_content(out, "application/octet-stream");
        });
    Svc.Server().Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
        res.status = 303;
        res.set_header("Location", "/after");
    });
    Svc.ServeRaw("/after", 200, "after", "application/octet-stream");

    IHTTPResponse r = Client.Execute(QStringLiteral("POST"), Svc.Url(QStringLiteral("/echo")),
                                     TNetRequestBody::FromBytes("v=1"));
    EXPECT_EQ(r->ContentBytes(), QByteArray("v=1"));
    auto sent = Svc.RequestsTo("/echo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("Content-Type"), ""); // none unless asked for
    // With "Expect: 100-continue" a client may hold the body back until the server agrees to take
    // it, so the header must not be sent unasked.
    EXPECT_EQ(sent[0].Header("Expect"), "");

    r = Client.Execute(
        QStringLiteral("PUT"), Svc.Url(QStringLiteral("/echo")), TNetRequestBody::FromBytes("a=b"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}});
    EXPECT_EQ(r->StatusCode(), 201);
    // The record grows with every request to the path, whatever the method, so the POST stays at
    // index 0 and the PUT is at index 1.
    sent = Svc.RequestsTo("/echo");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Method, "PUT");
    EXPECT_EQ(sent[1].Header("Content-Type"), "application/x-www-form-urlencoded");

    r = Client.Execute(
        QStringLiteral("POST"), Svc.Url(QStringLiteral("/fields")),
        TNetRequestBody::FromParts({{QStringLiteral("x"), "1", {}, {}}, {QStringLiteral("y"), "2", {}, {}}}));
    sent = Svc.RequestsTo("/fields");
    ASSERT_EQ(sent.size(), 1u);
    // rfind with start 0 equals 0 only if the value begins with this text. The boundary after it
    // is not fixed, so it is left out of the comparison.
    EXPECT_EQ(sent[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(r->ContentBytes(), QByteArray("x=1y=2"));

    // A 303 tells the client to fetch the result with GET. The body and the Content-Type given for
    // the POST describe a payload that is no longer sent, so neither may travel on to /after.
    r = Client.Execute(QStringLiteral("POST"), Svc.Url(QStringLiteral("/see-other")),
                       TNetRequestBody::FromBytes("payload"),
                       {{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}});
    EXPECT_EQ(r->ContentBytes(), QByteArray("after"));
    const auto after = Svc.RequestsTo("/after");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Method, "GET");
    EXPECT_EQ(after[0].Body, "");
    EXPECT_EQ(after[0].Header("Content-Type"), "");
}

TEST_F(ClientTest, SilentResponseIsAbandonedAfterTheResponseTimeout) {
    Svc.Server().Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        Gate.Wait();
        res.set_content("late", "application/octet-stream");
    });
    Client.SetResponseTimeout(1000);
    // EXPECT rather than ASSERT, so that the gate is opened below even if this check fails; the
    // handler stays blocked in Wait() until then.
    EXPECT_THROW(Client.Get(Svc.Url(QStringLiteral("/silent"))), ENetHTTPClientException);
    Gate.Open();
}

TEST_F(ClientTest, AbortAllEndsRunningAndLaterRequests) {
    Svc.Server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
        Gate.Wait();
        res.set_content("late", "application/octet-stream");
    });
    Svc.ServeRaw("/quick", 200, "quick", "application/octet-stream");

    // Set after the request has ended either way, and polled by the main thread. The plain string
    // error needs no lock, because it is read only after join().
    std::atomic<bool> done{false};
    QString error;
    std::thread worker([&] {
        TNetHTTPClient client;
        try {
            // Only the client's own exception is caught; any other would leave the thread function
            // and end the process. If Get returned normally, error would stay empty and the last
            // check on it would fail.
            client.Get(Svc.Url(QStringLiteral("/held")));
        } catch (const ENetHTTPClientException& e) {
            error = e.Message();
        }
        done = true;
    });
    // The abort must hit a transfer already under way, so the test waits until the server has seen
    // the request. The result is only stored here: an ASSERT would return with the thread still
    // joinable, and destroying it then ends the process.
    const bool arrived = QTest::qWaitFor([&] { return !Svc.RequestsTo("/held").empty(); }, ScaledMs(20000));
    NetHttpAbortAll();
    // Measured while the gate is still closed, so the worker can only have finished because of the
    // abort and not because a reply came.
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, ScaledMs(20000));
    Gate.Open(); // the transfer did not wait for the server
    worker.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(error.isEmpty());

    // Later requests fail before anything is sent, until the switch is reset.
    Svc.ClearRequests();
    // The record was emptied just before, so finding it still empty proves that the request was
    // stopped on the client's side.
    EXPECT_THROW(Client.Get(Svc.Url(QStringLiteral("/quick"))), ENetHTTPClientException);
    EXPECT_TRUE(Svc.Requests().empty());
    NetHttpResetAbort();
    // The same client object works again after the reset, so the abort leaves no lasting mark on
    // it.
    EXPECT_EQ(Client.Get(Svc.Url(QStringLiteral("/quick")))->ContentBytes(), QByteArray("quick"));
}

} // namespace
