// TSimpleClass's HTTP part against the fake service: HttpGet's text results
// (body, status text, error text), the headers it sends, redirects and cookies
// across hops, refused URLs, CheckExist and the message callbacks.
#include "net/uSimpleClass.h"
#include "tests/support/FakeService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Two bytes per character. They are not valid UTF-8, so decoding them with the default charset
// could not give Hello by chance.
const std::string GbkHello = "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7"; // 你好，世界
const QString Hello = QStringLiteral("你好，世界");

std::string Utf8(const QString& AText) {
    return AText.toStdString();
}

// A page long enough that the server compresses it.
QString LongPage() {
    // The numbered lines make a lost or repeated piece visible, and the Chinese character in each
    // shows a wrong charset.
    QString page = QStringLiteral("<html><body>");
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<p>第%1行 line</p>\n").arg(i);
    return page + QStringLiteral("</body></html>");
}

// Headers as sent by the client: without the transport entries that the server
// adds itself and without Host.
std::map<std::string, std::string> SentHeaders(const TRecordedRequest& AReq) {
    // Names become lower case, since HTTP header names ignore case, and the map makes the
    // comparison independent of order. If a name occurs twice, the later value wins.
    std::map<std::string, std::string> out;
    for (const auto& h : AReq.Headers) {
        std::string name = h.first;
        for (char& c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // Only these names are left out. Any other header the client adds stays in the map and
        // makes an exact comparison fail.
        if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port" ||
            name == "host")
            continue;
        out[name] = h.second;
    }
    return out;
}

// Compared whole with SentHeaders, so the keys must be in lower case and the values must match
// what TSimpleClass sends to the character.
const std::map<std::string, std::string> SessionHeaders = {
    {"user-agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/79.0.3945.88 Safari/537.36"},
    {"accept-encoding", "gzip, deflate"},
    {"accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
               "application/signed-exchange;v=b3;q=0.9"},
    {"accept-language", "zh-CN,zh;q=0.9"},
};

class HttpGetTest : public ::testing::Test {
protected:
    TFakeService Svc;
    TSimpleClass S;
    // A response that a failed request must leave in place.
    IHTTPResponse Sentinel = std::make_shared<THTTPResponse>(299, QStringLiteral("Sentinel"), TNetHeaders{},
                                                             QByteArray("old"), QStringLiteral("x"));
};

// ---- accepted and refused statuses, body text decoding -------------------

struct TGetCase {
    const char* Name;
    int Status;
    std::string ContentType;
    std::string Body;
    httplib::Headers Headers;
    // 0 asks for the body as decoded text; 1 asks for its bytes, one character per byte.
    int Flag;
    QString Expected;
};

TEST_F(HttpGetTest, GivesBodyOrStatusTextByFlagAndStatus) {
    const QString page = LongPage();
    // For text, 200 and 203 give the body and other statuses their status text; for bytes only 200
    // gives the body, so "bytes_203" expects the status text. A body without a charset is read as
    // UTF-8. "high_bytes" states its length of 4 because its third byte is zero and would
    // otherwise end the string.
    const TGetCase cases[] = {
        {"utf8_200", 200, "text/html; charset=utf-8", Utf8(page), {}, 0, page},
        {"utf8_203", 203, "text/html; charset=utf-8", Utf8(page), {}, 0, page},
        {"utf8_201", 201, "text/html; charset=utf-8", Utf8(page), {}, 0, QStringLiteral("Created")},
        {"utf8_404", 404, "text/html; charset=utf-8", Utf8(page), {}, 0, QStringLiteral("Not Found")},
        {"gbk", 200, "text/html; charset=GBK", GbkHello, {}, 0, Hello},
        {"gbk_quoted", 200, "text/plain;charset=\"gbk\"", GbkHello, {}, 0, Hello},
        {"no_charset", 200, "application/octet-stream", Utf8(Hello), {}, 0, Hello},
        {"bytes", 200, "application/octet-stream", "AB\n", {}, 1, QStringLiteral("AB\n")},
        {"high_bytes",
         200,
         "application/octet-stream",
         std::string("\xff\x80\x00z", 4),
         {},
         1,
         QString(QChar(0xff)) + QChar(0x80) + QChar(0) + QLatin1Char('z')},
        {"bytes_203",
         203,
         "application/octet-stream",
         "AB\n",
         {},
         1,
         QStringLiteral("Non-Authoritative Information")},
        {"bytes_500",
         500,
         "application/octet-stream",
         "AB\n",
         {},
         1,
         QStringLiteral("Internal Server Error")},
    };
    for (const TGetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case's name is also its path, so names must be unique and fit into a URL.
        const std::string path = std::string("/") + c.Name;
        Svc.ServeRaw(path, c.Status, c.Body, c.ContentType, c.Headers);
        // Starts with text in it, so a result that was appended to, or not written at all, would
        // show.
        QString rs = QStringLiteral("old");
        S.HttpGet(Svc.Url(QString::fromStdString(path)), rs, c.Flag);
        EXPECT_EQ(rs, c.Expected);
    }
}

TEST_F(HttpGetTest, InflatesGzipBodiesForTextButKeepsThemForBytes) {
    const QString page = LongPage();
    Svc.ServeText("/page", Utf8(page), "text/html; charset=utf-8");

    QString rs;
    IHTTPResponse resp;
    S.HttpGet(Svc.Url(QStringLiteral("/page")), rs, resp, 0);
    // Fatal, because the next check dereferences the response.
    ASSERT_TRUE(resp);
    // The server compressed it because the session accepts gzip.
    EXPECT_EQ(resp->HeaderValue(QStringLiteral("content-encoding")), QStringLiteral("gzip"));
    EXPECT_EQ(rs, page);

    // The same page asked for as bytes: the body arrives still compressed, because inflating
    // belongs to the text result only.
    S.HttpGet(Svc.Url(QStringLiteral("/page")), rs, resp, 1);
    // 1f 8b are the two bytes that begin every gzip stream. Each byte has become the character of
    // the same value.
    EXPECT_TRUE(rs.startsWith(QStringLiteral("\x1f\x8b")));
    // toLatin1 turns each character back into its byte, so this shows that no byte was changed or
    // lost on the way.
    EXPECT_EQ(rs.toLatin1(), resp->ContentBytes());
    EXPECT_NE(rs, page);
}

TEST_F(HttpGetTest, UndecodableBodyGivesErrorTextAndKeepsTheResponse) {
    // The three bodies fail at different steps: the charset has no decoder, the gzip data is wrong
    // from its first byte, and the last one begins as proper gzip but breaks off after 40 bytes.
    Svc.ServeRaw("/unknown-charset", 200, "abc", "text/html; charset=x-no-such-charset");
    Svc.ServeRaw("/bad-gzip", 200, "this is not gzip", "application/octet-stream",
                 {{"Content-Encoding", "gzip"}});
    Svc.ServeRaw("/cut-gzip", 200, GzipForTests(Utf8(LongPage())).substr(0, 40), "application/octet-stream",
                 {{"Content-Encoding", "gzip"}});
    for (const char* path : {"/unknown-charset", "/bad-gzip", "/cut-gzip"}) {
        SCOPED_TRACE(path);
        QString rs;
        // Set afresh for each path, so that the check below cannot pass on the response of the
        // path before.
        IHTTPResponse resp = Sentinel;
        S.HttpGet(Svc.Url(QString::fromLatin1(path)), rs, resp, 0);
        // The wording of the error is left open. What counts is that there is one, and that the
        // raw body is not handed out as if it had been decoded.
        EXPECT_FALSE(rs.isEmpty());
        EXPECT_FALSE(rs.contains(QStringLiteral("abc")));
        EXPECT_FALSE(rs.contains(QStringLiteral("not gzip")));
        ASSERT_NE(resp, Sentinel); // a response arrived: it is kept
        EXPECT_EQ(resp->StatusCode(), 200);
    }
}

TEST_F(HttpGetTest, UrlMayBeTheResultVariable) {
    Svc.ServeRaw("/same", 200, "body", "application/octet-stream");
    QString v = Svc.Url(QStringLiteral("/same"));
    // v is the URL and the result at once. Emptying the result before the URL has been read would
    // leave nothing to request.
    S.HttpGet(v, v, 0);
    EXPECT_EQ(v, QStringLiteral("body"));
}

TEST_F(HttpGetTest, OtherFlagsSendNothingAndEmptyTheResult) {
    Svc.ServeRaw("/x", 200, "body", "application/octet-stream");
    // Values on both sides of the two known flags. Unlike a failed request, they give no error
    // text: the result is just emptied and the response stays as it was.
    for (int flag : {2, -1, 100}) {
        QString rs = QStringLiteral("held before");
        IHTTPResponse resp = Sentinel;
        S.HttpGet(Svc.Url(QStringLiteral("/x")), rs, resp, flag);
        EXPECT_TRUE(rs.isEmpty()) << flag;
        EXPECT_EQ(resp, Sentinel);
    }
    // The path is served, so a request sent for any of the three flags would have been recorded
    // here.
    EXPECT_TRUE(Svc.Requests().empty());
}

// ---- what goes out -----------------------------------------------------------

TEST_F(HttpGetTest, SendsExactlyTheFourSessionHeaders) {
    Svc.ServeRaw("/h", 200, "ok", "application/octet-stream");
    QString rs;
    S.HttpGet(Svc.Url(QStringLiteral("/h")), rs, 0);
    // Fatal, since a failed request would make the header checks below meaningless.
    ASSERT_EQ(rs, QStringLiteral("ok"));
    const auto reqs = Svc.RequestsTo("/h");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "GET");
    // Equality of the whole maps fails on an additional header as well as on a missing one.
    EXPECT_EQ(SentHeaders(reqs[0]), SessionHeaders);
}

// ---- redirects and cookies -------------------------------------------------

// /hop/<n> redirects to /hop/<n-1> (mixing the redirect statuses and absolute
// and relative Locations); /hop/0 answers "done".
void ServeHops(TFakeService& ASvc) {
    // The handler keeps a reference to ASvc, which is needed later to build absolute addresses, so
    // ASvc must outlive the requests.
    ASvc.Server().Get(R"(/hop/(\d+))", [&ASvc](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("done", "application/octet-stream");
            return;
        }
        static const int statuses[] = {301, 302, 303, 307, 308};
        // Starting from /hop/5, the statuses are 301, 308, 307, 303 and 302, so five hops use each
        // of them once.
        res.status = statuses[n % 5];
        const std::string next = "/hop/" + std::to_string(n - 1);
        // Odd steps give the full address, even ones only the number: "3" sent from /hop/4
        // resolves to /hop/3.
        res.set_header("Location", n % 2 ? ASvc.Url(QString::fromStdString(next)).toStdString()
                                         : std::to_string(n - 1)); // relative to /hop/
        // The redirects have a body of their own, so a test can notice if it is handed out as the
        // result.
        res.set_content("moved", "application/octet-stream");
    });
}

TEST_F(HttpGetTest, FollowsFiveRedirectsButNotSix) {
    ServeHops(Svc);
    QString rs;
    S.HttpGet(Svc.Url(QStringLiteral("/hop/5")), rs, 0);
    EXPECT_EQ(rs, QStringLiteral("done"));
    const auto hops = Svc.Requests();
    // Five redirects make six requests, /hop/5 down to /hop/0.
    ASSERT_EQ(hops.size(), 6u);
    // A redirected request must carry the same headers as the first, with nothing added, such as a
    // Referer.
    for (const auto& r : hops)
        EXPECT_EQ(SentHeaders(r), SessionHeaders) << r.Target;

    // Makes the count at the end that of the second chain alone.
    Svc.ClearRequests();
    IHTTPResponse resp = Sentinel;
    S.HttpGet(Svc.Url(QStringLiteral("/hop/6")), rs, resp, 0);
    EXPECT_FALSE(rs.isEmpty());
    EXPECT_NE(rs, QStringLiteral("done"));
    EXPECT_NE(rs, QStringLiteral("moved"));
    // Redirect answers did arrive, but going over the limit counts as a failed request, so none of
    // them is handed out.
    EXPECT_EQ(resp, Sentinel);
    // These are /hop/6 down to /hop/1; the request for /hop/0 would have been the seventh.
    EXPECT_EQ(Svc.Requests().size(), 6u); // the sixth redirect is not followed
}

TEST_F(HttpGetTest, CookiesOfARedirectHopGoWithTheNextHop) {
    // Three cookies with different reach: sid is for every path, lang has no Path and gets "/" as
    // the directory of /login, and deep is only for /private, so /home must not receive it.
    Svc.ServeRedirect("/login", "/home", 302,
                      {{"Set-Cookie", "sid=abc; Path=/"},
                       {"Set-Cookie", "lang=zh"},
                       {"Set-Cookie", "deep=1; Path=/private"}});
    Svc.ServeRedirect("/logout", "/home", 303, {{"Set-Cookie", "sid=gone; Max-Age=0; Path=/"}});
    Svc.ServeRaw("/home", 200, "home", "application/octet-stream");

    QString rs;
    S.HttpGet(Svc.Url(QStringLiteral("/login")), rs, 0);
    ASSERT_EQ(rs, QStringLiteral("home"));
    auto home = Svc.RequestsTo("/home");
    ASSERT_EQ(home.size(), 1u);
    // The session's headers plus one: the cookies must arrive joined in a single Cookie header,
    // and nothing else may change.
    std::map<std::string, std::string> expected = SessionHeaders;
    expected["cookie"] = "sid=abc; lang=zh";
    EXPECT_EQ(SentHeaders(home[0]), expected);

    // Kept for later requests; a Max-Age=0 cookie removes its namesake.
    S.HttpGet(Svc.Url(QStringLiteral("/logout")), rs, 0);
    ASSERT_EQ(rs, QStringLiteral("home"));
    // The request to /logout still carries sid, because the removal comes only with its answer.
    // at() throws if the request is missing, where an index would be undefined.
    EXPECT_EQ(Svc.RequestsTo("/logout").at(0).Header("Cookie"), "sid=abc; lang=zh");
    home = Svc.RequestsTo("/home");
    // The log was not cleared, so it holds the visit after /login first and the one after /logout
    // second.
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[1].Header("Cookie"), "lang=zh");
}

TEST_F(HttpGetTest, SessionsDoNotShareCookies) {
    Svc.ServeRedirect("/login", "/home", 302, {{"Set-Cookie", "sid=abc"}});
    Svc.ServeRaw("/home", 200, "home", "application/octet-stream");
    QString rs;
    S.HttpGet(Svc.Url(QStringLiteral("/login")), rs, 0);
    // Created after the first session stored its cookie, so a store shared between objects would
    // already hold sid.
    TSimpleClass other;
    other.HttpGet(Svc.Url(QStringLiteral("/home")), rs, 0);
    const auto home = Svc.RequestsTo("/home");
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[0].Header("Cookie"), "sid=abc");
    // Header gives an empty text for a header that was not sent.
    EXPECT_EQ(home[1].Header("Cookie"), "");
}

// ---- failed requests: error text, no raise, temprs kept ----------------------

TEST_F(HttpGetTest, CertificateForAnotherHostGivesErrorText) {
    TFakeService other("otherhost");
    // A body is ready to be served, so a client that accepted the certificate would get it and
    // fail the check on rs.
    other.ServeRaw("/", 200, "secret body", "application/octet-stream");
    QString rs;
    IHTTPResponse resp = Sentinel;
    S.HttpGet(other.Url(QStringLiteral("/")), rs, resp, 0);
    EXPECT_FALSE(rs.isEmpty());
    EXPECT_NE(rs, QStringLiteral("secret body"));
    EXPECT_EQ(resp, Sentinel);
    // The connection is given up before any HTTP request, so neither headers nor cookies went to
    // that host.
    EXPECT_TRUE(other.Requests().empty());
}

TEST_F(HttpGetTest, BadOrForeignUrlsGiveErrorTextAndReadNothingLocal) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-CONTENT");
    secret.close();
    // The file exists and can be read, so its content staying out of the result is due to the
    // client and not to a missing file.
    const QString fileUrl = QUrl::fromLocalFile(secret.fileName()).toString();
    // Covers the indirect way: the first address is an ordinary one, and only the redirect leads
    // to the local file.
    Svc.ServeRedirect("/to-file", fileUrl.toStdString());
    TRefusedPort refused;

    // The ftp and gopher addresses use the fake service's own port, where something does listen,
    // so they test the refusal of the scheme and not a failed connection. The last address is one
    // where the connection itself fails.
    const QString urls[] = {
        QString(),
        QStringLiteral("not a url"),
        QStringLiteral("http://exa mple.com:99999/"),
        QStringLiteral("file:///etc/passwd"),
        fileUrl,
        QStringLiteral("ftp://127.0.0.1:%1/x").arg(Svc.Port()),
        QStringLiteral("gopher://127.0.0.1:%1/x").arg(Svc.Port()),
        Svc.Url(QStringLiteral("/to-file")),
        refused.Url(),
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        // The old text must be replaced by the error text, not kept or added to.
        QString rs = QStringLiteral("old text");
        IHTTPResponse resp = Sentinel;
        S.HttpGet(url, rs, resp, 0);
        EXPECT_FALSE(rs.isEmpty());
        EXPECT_NE(rs, QStringLiteral("old text"));
        EXPECT_FALSE(rs.contains(QStringLiteral("TOP-SECRET")));
        EXPECT_FALSE(rs.contains(QStringLiteral("root:")));
        EXPECT_EQ(resp, Sentinel);
        // Emptied first, so that the text found after the second call must come from that call.
        rs.clear();
        // The same addresses once more for bytes, since the flag must make no difference to what
        // is refused.
        S.HttpGet(url, rs, 1);
        EXPECT_FALSE(rs.isEmpty());
        EXPECT_FALSE(rs.contains(QStringLiteral("TOP-SECRET")));
    }
    // Only the redirect to the file reached the service (once per flag).
    EXPECT_EQ(Svc.Requests().size(), 2u);
}

// ---- CheckExist and the callbacks ---------------------------------------------

TEST(CheckExistTest, TakesGroupOneOrSetsTheMessageAndAbortsSilently) {
    TSimpleClass s;
    QString output = QStringLiteral("out before");
    QString errMsg = QStringLiteral("err before");
    // On a match only the output is written, and the error variable keeps its old text.
    s.CheckExist(QStringLiteral("id=42"), QStringLiteral("id=(\\d+)"), output, errMsg,
                 QStringLiteral("no id"));
    EXPECT_EQ(output, QStringLiteral("42"));
    EXPECT_EQ(errMsg, QStringLiteral("err before"));

    output = QStringLiteral("out before");
    // Without a match it is the other way round: the output is kept, the given message goes into
    // errMsg, and EAbort ends the caller's work.
    EXPECT_THROW(s.CheckExist(QStringLiteral("none"), QStringLiteral("id=(\\d+)"), output, errMsg,
                              QStringLiteral("no id")),
                 EAbort);
    EXPECT_EQ(output, QStringLiteral("out before"));
    EXPECT_EQ(errMsg, QStringLiteral("no id"));
}

TEST(CheckExistTest, FollowsTheEngineDefaults) {
    TSimpleClass s;
    // Found says whether the whole pattern matches, not whether group 1 took part. In the last
    // case "ab" matches without the optional group, so the output becomes empty and nothing is
    // raised.
    struct TCase {
        QString Source, Pattern;
        bool Found;
        QString Output;
    } cases[] = {
        {QStringLiteral("a1 a22 a333"), QStringLiteral("a(\\d+)"), true, QStringLiteral("1")}, // leftmost
        {QStringLiteral("<b>x</b><b>y</b>"), QStringLiteral("<b>(.*?)</b>"), true, QStringLiteral("x")},
        {QStringLiteral("key:\nvalue"), QStringLiteral("key:(.+)"), false, {}}, // "." stops at LF
        {QStringLiteral("ID=42"), QStringLiteral("id=(\\d+)"), false, {}},      // case-sensitive
        {QStringLiteral("ab"), QStringLiteral("a(x)?b"), true, QString()},      // group 1 unused
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pattern.toStdString());
        // Starts with a text that no case yields, so it shows both a missing write after a match
        // and a needless one without a match.
        QString output = QStringLiteral("unchanged");
        QString errMsg;
        if (c.Found) {
            s.CheckExist(c.Source, c.Pattern, output, errMsg, QStringLiteral("missing"));
            EXPECT_EQ(output, c.Output);
            EXPECT_TRUE(errMsg.isEmpty());
        } else {
            EXPECT_THROW(s.CheckExist(c.Source, c.Pattern, output, errMsg, QStringLiteral("missing")),
                         EAbort);
            EXPECT_EQ(output, QStringLiteral("unchanged"));
        }
    }
}

TEST(CheckExistTest, PatternWithoutGroupOrInvalidRaisesAnEngineError) {
    TSimpleClass s;
    QString output, errMsg;
    // Done by hand and not with EXPECT_THROW, which could not tell EAbort from other exceptions if
    // EAbort derives from Exception. For the same reason the EAbort handler has to come first.
    try {
        // The pattern does match, but it has no group 1 to take, so this is an error in the
        // pattern and not a missing text.
        s.CheckExist(QStringLiteral("id=42"), QStringLiteral("id=\\d+"), output, errMsg, QStringLiteral("m"));
        FAIL() << "no error";
    } catch (const EAbort&) {
        FAIL() << "silent abort for a match";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_THROW(
        s.CheckExist(QStringLiteral("x"), QStringLiteral("(unclosed"), output, errMsg, QStringLiteral("m")),
        Exception);
    // errMsg is kept for the case without a match; neither of the two pattern errors may write to
    // it.
    EXPECT_TRUE(errMsg.isEmpty());
}

TEST(DspCallbackTest, CallsTheReceiverDirectlyOrNothing) {
    TSimpleClass s;
    s.DoDspMsg(QStringLiteral("nobody listens")); // no receiver: no effect
    s.DoDspInfo(QStringLiteral("nobody listens"));

    QStringList got;
    // The receivers write to a local list that is read right after the calls, so they must run
    // before DoDspMsg and DoDspInfo return.
    s.SetDspMsg([&got](const QString& m) { got << QStringLiteral("msg:") + m; });
    s.SetDspInfo([&got](const QString& m) { got << QStringLiteral("info:") + m; });
    s.DoDspMsg(QStringLiteral("a"));
    s.DoDspInfo(QStringLiteral("b"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(got, (QStringList{QStringLiteral("msg:a"), QStringLiteral("info:b")}));

    // Takes the place of the earlier receiver. What it throws must reach the caller of DoDspInfo
    // and not be swallowed on the way.
    s.SetDspInfo([](const QString&) { throw Exception(QStringLiteral("receiver failed")); });
    EXPECT_THROW(s.DoDspInfo(QStringLiteral("c")), Exception);
}

} // namespace
