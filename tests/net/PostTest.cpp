// TSimpleClass's POST and PUT against the fake service: the three body forms
// and what they send, the text results by status, the datatypes that send
// nothing, failures, and how redirects treat the method and the body.
#include "net/uSimpleClass.h"
#include "tests/support/FakeService.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Drives a session's POST and PUT against a local HTTP service and checks both ends of each
// exchange. The service's handlers record what arrived and echo it back after "got:", so one call
// shows what was sent as well as which text the caller received. Tests that loop empty the record,
// make one call and then read a copy of the record. The handlers and the test body share that
// record, so a mutex guards it.
const std::string FormType = "application/x-www-form-urlencoded; charset=utf-8";
// Keeps an absent header distinguishable from one that is present but empty.
const char* const NoType = "(none)";

// What one request brought to the echo routes.
struct TArrived {
    std::string Method;
    std::string ContentType; // NoType when the header was absent
    // The body as sent; a multipart body as "name=value;" per field, in order.
    std::string Content;
};

// Each test gets a new fixture, and so its own service, session and empty record. Within one test
// the record keeps growing until ClearArrived is called.
class PostTest : public ::testing::Test {
protected:
    PostTest() {
        // "/echo?status=N" (POST, PUT) answers with status N (200 without it)
        // and "got:" + the content as recorded; "/moved/N" redirects to
        // "/echo" with status N.
        auto echo = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
            TArrived a = Header(req);
            // With a content reader the body is not in the request yet; the handler has to pull
            // it. Multipart needs the two-callback form: one call at the start of each field, then
            // calls with its data.
            if (req.is_multipart_form_data()) {
                reader(
                    [&a](const httplib::MultipartFormData& AField) {
                        // Nothing signals the end of a field, so its ';' is written when the next
                        // one starts. Fields x=1 and y=2 grow the text as "x=", "x=1", "x=1;y=",
                        // "x=1;y=2", and the step after the reader closes the last one:
                        // "x=1;y=2;".
                        if (!a.Content.empty())
                            a.Content += ';';
                        a.Content += AField.name + "=";
                        // Returning false here would stop the reading.
                        return true;
                    },
                    [&a](const char* AData, size_t ALength) {
                        // A value may come in several pieces, so append rather than assign.
                        a.Content.append(AData, ALength);
                        return true;
                    });
                if (!a.Content.empty())
                    a.Content += ';';
            } else {
                reader([&a](const char* AData, size_t ALength) {
                    a.Content.append(AData, ALength);
                    return true;
                });
            }
            Answer(req, res, std::move(a));
        };
        Svc.Server().Post("/echo", echo);
        Svc.Server().Put("/echo", echo);
        // A redirect that turns into GET lands here. No body is read, so Content stays empty and
        // the answer is just "got:".
        Svc.Server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            Answer(req, res, Header(req));
        });
        // Records nothing, so after a redirect the record holds only the request that reached the
        // target.
        auto moved = [](const httplib::Request& req, httplib::Response& res) {
            // matches[0] is the whole path; matches[1] is the number captured by the route's
            // pattern.
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", "/echo");
        };
        Svc.Server().Post(R"(/moved/(\d+))", moved);
        Svc.Server().Put(R"(/moved/(\d+))", moved);
        // The status is 200 and the body arrives; only turning it into text can fail, because no
        // such charset exists.
        Svc.Server().Post("/bad-charset", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("body", "text/plain; charset=x-no-such");
        });
    }

    static TArrived Header(const httplib::Request& AReq) {
        TArrived a;
        a.Method = AReq.method;
        a.ContentType = AReq.has_header("Content-Type") ? AReq.get_header_value("Content-Type") : NoType;
        return a;
    }

    // Runs inside the handler, before the response goes out, so the record is complete by the time
    // the client has its answer.
    void Answer(const httplib::Request& AReq, httplib::Response& ARes, TArrived AArrived) {
        // The redirect target carries no status parameter and so takes the default.
        ARes.status = AReq.has_param("status") ? std::stoi(AReq.get_param_value("status")) : 200;
        // A 204 response must not carry a body.
        if (ARes.status != 204)
            ARes.set_content("got:" + AArrived.Content, "application/octet-stream");
        std::lock_guard<std::mutex> lock(FLock);
        FArrived.push_back(std::move(AArrived));
    }

    // Returns a copy, so the caller can inspect it without holding the lock.
    std::vector<TArrived> Arrived() {
        std::lock_guard<std::mutex> lock(FLock);
        return FArrived;
    }
    void ClearArrived() {
        std::lock_guard<std::mutex> lock(FLock);
        FArrived.clear();
    }

    QString EchoUrl(int AStatus) const { return Svc.Url(QStringLiteral("/echo?status=%1").arg(AStatus)); }

    // The handlers write here: declared before the service so that they outlive it.
    std::mutex FLock;
    std::vector<TArrived> FArrived;
    TFakeService Svc;
    // Declared after the service and therefore destroyed before it.
    TSimpleClass S;
    // No route here answers 299, so a response parameter that still equals this pointer was left
    // alone by the call.
    IHTTPResponse Sentinel = std::make_shared<THTTPResponse>(299, QStringLiteral("Sentinel"), TNetHeaders{},
                                                             QByteArray("old"), QStringLiteral("x"));
};

struct TPostCase {
    const char* Name;
    // 0 sends an encoded form, 1 the text as it is, 2 multipart fields.
    int Datatype;
    // Read according to Datatype: "a=1&b=2" pairs for 0, any text for 1, alternating names and
    // values separated by commas for 2.
    QString PostData;
    int Status;
    std::string ContentType; // the exact value; "multipart" for any multipart/form-data
    std::string Content;     // what arrived
    QString Expected;        // the text result
};

TEST_F(PostTest, SendsEachFormAndGivesTheTextResultByStatus) {
    const QString got = QStringLiteral("got:");
    // In the first row "c" has no '=' and "=z" has no name, so both drop out; the space becomes
    // '+' and '%' becomes "%25". "b==" splits at its first '=', giving the name b and the value
    // "=", sent as "b=%3D". For 204 the raw form gives the number as text, while the other two
    // give the status text.
    const TPostCase cases[] = {
        {"form: encoded pairs, pieces without a name left out", 0, QStringLiteral("a=1&b=x y&c&=z&k=50%"),
         200, FormType, "a=1&b=x+y&k=50%25", got + QStringLiteral("a=1&b=x+y&k=50%25")},
        {"form: UTF-8 bytes, '=' in a value, only *-._ kept", 0, QStringLiteral("名=值&e=a=b&t=*-._~!+/"),
         200, FormType, "%E5%90%8D=%E5%80%BC&e=a%3Db&t=*-._%7E%21%2B%2F",
         got + QStringLiteral("%E5%90%8D=%E5%80%BC&e=a%3Db&t=*-._%7E%21%2B%2F")},
        {"form: empty pieces and values", 0, QStringLiteral("&a=&&b==&"), 200, FormType, "a=&b=%3D",
         got + QStringLiteral("a=&b=%3D")},
        {"form: empty post data", 0, QString(), 200, FormType, "", got},
        {"form: 201 gives the body", 0, QStringLiteral("a=1"), 201, FormType, "a=1",
         got + QStringLiteral("a=1")},
        {"form: 204 gives the status text", 0, QStringLiteral("a=1"), 204, FormType, "a=1",
         QStringLiteral("No Content")},
        {"form: 404 gives the status text", 0, QStringLiteral("a=1"), 404, FormType, "a=1",
         QStringLiteral("Not Found")},
        {"raw: the bytes as they are, no type", 1, QStringLiteral("v=1"), 200, NoType, "v=1",
         got + QStringLiteral("v=1")},
        {"raw: UTF-8 without a byte-order mark", 1, QStringLiteral("名 x%"), 200, NoType, "\xE5\x90\x8D x%",
         got + QStringLiteral("名 x%")},
        {"raw: 201 gives the body", 1, QStringLiteral("v=1"), 201, NoType, "v=1",
         got + QStringLiteral("v=1")},
        {"raw: 204 gives 204", 1, QStringLiteral("v=1"), 204, NoType, "v=1", QStringLiteral("204")},
        {"raw: 500 gives the status text", 1, QStringLiteral("v=1"), 500, NoType, "v=1",
         QStringLiteral("Internal Server Error")},
        {"multipart: pairs in order", 2, QStringLiteral("x,1,y,2"), 200, "multipart", "x=1;y=2;",
         got + QStringLiteral("x=1;y=2;")},
        {"multipart: a last name without a value is an empty field", 2, QStringLiteral("x,1,y"), 200,
         "multipart", "x=1;y=;", got + QStringLiteral("x=1;y=;")},
        {"multipart: empty items and UTF-8", 2, QStringLiteral("a,,名,值 v"), 201, "multipart", "a=;名=值 v;",
         got + QStringLiteral("a=;名=值 v;")},
        {"multipart: 204 gives the status text", 2, QStringLiteral("x,1"), 204, "multipart", "x=1;",
         QStringLiteral("No Content")},
    };
    for (const char* method : {"POST", "PUT"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(method) + ": " + c.Name);
            ClearArrived();
            // No row expects this text, so a result that was never written fails the comparison.
            QString rs = QStringLiteral("before");
            IHTTPResponse resp = Sentinel;
            if (std::string(method) == "POST")
                S.HttpPost(EchoUrl(c.Status), c.PostData, rs, resp, c.Datatype);
            else
                S.Httpput(EchoUrl(c.Status), c.PostData, rs, resp, c.Datatype);
            EXPECT_EQ(rs, c.Expected);
            ASSERT_TRUE(resp);
            EXPECT_EQ(resp->StatusCode(), c.Status);
            const auto arrived = Arrived();
            // Also catches a request sent twice. It has to be an ASSERT, because the lines below
            // index the first element.
            ASSERT_EQ(arrived.size(), 1u);
            EXPECT_EQ(arrived[0].Method, method);
            EXPECT_EQ(arrived[0].Content, c.Content);
            // The boundary is not known in advance, so only the start is compared; rfind from
            // position 0 returns 0 exactly when the text begins with that prefix.
            if (c.ContentType == "multipart")
                EXPECT_EQ(arrived[0].ContentType.rfind("multipart/form-data; boundary=", 0), 0u)
                    << arrived[0].ContentType;
            else
                EXPECT_EQ(arrived[0].ContentType, c.ContentType);
        }
    }
}

TEST_F(PostTest, GoesWithTheSessionHeadersAndTheShortFormNeedsNoResponse) {
    S.SetCookies(QStringLiteral("sid=7"), Svc.BaseUrl());
    QString rs;
    S.HttpPost(EchoUrl(200), QStringLiteral("v=1"), rs, 1);
    EXPECT_EQ(rs, QStringLiteral("got:v=1"));
    // Uses the service's own log, since TArrived keeps no header but Content-Type.
    const auto sent = Svc.RequestsTo("/echo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("User-Agent").rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0), 0u);
    EXPECT_EQ(sent[0].Header("Accept-Language"), "zh-CN,zh;q=0.9");
    EXPECT_EQ(sent[0].Header("Cookie"), "sid=7");

    // The URL may be the very variable that receives the result.
    QString target = EchoUrl(200);
    // The URL must be used before the result is written; clearing the result first would wipe the
    // address as well.
    S.HttpPost(target, QStringLiteral("w=2"), target, 1);
    EXPECT_EQ(target, QStringLiteral("got:w=2"));
}

TEST_F(PostTest, OtherDatatypesSendNothingAndKeepBothResults) {
    // One value below the valid range 0 to 2, one just above it and one further off.
    for (int datatype : {-1, 3, 7}) {
        SCOPED_TRACE(datatype);
        QString rs = QStringLiteral("before");
        IHTTPResponse resp = Sentinel;
        S.HttpPost(EchoUrl(200), QStringLiteral("a=1"), rs, resp, datatype);
        EXPECT_EQ(rs, QStringLiteral("before"));
        EXPECT_EQ(resp, Sentinel);
        // Reuses rs and resp from the call before, which the checks have just shown to be
        // unchanged.
        S.Httpput(EchoUrl(200), QStringLiteral("a=1"), rs, resp, datatype);
        EXPECT_EQ(rs, QStringLiteral("before"));
        EXPECT_EQ(resp, Sentinel);
        S.HttpPost(EchoUrl(200), QStringLiteral("a=1"), rs, datatype);
        EXPECT_EQ(rs, QStringLiteral("before"));
    }
    EXPECT_TRUE(Svc.Requests().empty());
}

TEST_F(PostTest, FailuresGiveTheErrorTextAndNeverRaise) {
    TRefusedPort refused;
    // The request itself fails: temprs keeps what it held, and the text says
    // why (which step refused).
    const struct {
        QString Url;
        // Searched for within the text. The anchored patterns demand the whole message; the others
        // accept any wording around the cause.
        QRegularExpression Cause;
    } cases[] = {
        {refused.Url(QStringLiteral("/echo")),
         QRegularExpression(QStringLiteral("connect.*port %1").arg(refused.Port()),
                            QRegularExpression::CaseInsensitiveOption)},
        {QString(), QRegularExpression(QStringLiteral("^The URL is empty$"))},
        {QStringLiteral("not a url"), QRegularExpression(QStringLiteral("^Malformed URL: no scheme in not a url$"))},
        {QStringLiteral("file:///etc/passwd"), QRegularExpression(QStringLiteral("Protocol \"file\""))},
    };
    for (const auto& c : cases) {
        for (int datatype : {0, 1, 2}) {
            SCOPED_TRACE(c.Url.toStdString() + " datatype " + std::to_string(datatype));
            QString rs = QStringLiteral("before");
            IHTTPResponse resp = Sentinel;
            EXPECT_NO_THROW(S.HttpPost(c.Url, QStringLiteral("a,1"), rs, resp, datatype));
            EXPECT_TRUE(rs.contains(c.Cause)) << rs.toStdString();
            EXPECT_EQ(resp, Sentinel);
        }
    }
    // A response arrived but its body cannot become text: temprs has it.
    QString rs;
    // Starts as the sentinel, so status 200 below proves that the response was handed over
    // although its text failed.
    IHTTPResponse resp = Sentinel;
    S.HttpPost(Svc.Url(QStringLiteral("/bad-charset")), QStringLiteral("a=1"), rs, resp, 0);
    EXPECT_TRUE(rs.contains(QStringLiteral("x-no-such"))) << rs.toStdString();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->StatusCode(), 200);
    EXPECT_TRUE(Svc.RequestsTo("/echo").empty());
}

struct TRedirectCase {
    const char* Method;
    int Status;
    const char* MethodAfter; // at the target
    bool BodyKept;
};

TEST_F(PostTest, RedirectsTurnPostIntoGetAsBrowsersDo) {
    // 301 and 302 change POST but leave PUT alone, 303 turns both into GET, and 307 and 308 keep
    // method and body.
    const TRedirectCase cases[] = {
        {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
        {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 301, "PUT", true},
        {"PUT", 302, "PUT", true},   {"PUT", 303, "GET", false},  {"PUT", 307, "PUT", true},
        {"PUT", 308, "PUT", true},
    };
    for (const auto& c : cases) {
        // Both an encoded and a multipart body must survive being sent a second time, to the
        // target.
        for (int datatype : {0, 2}) {
            SCOPED_TRACE(std::string(c.Method) + " " + std::to_string(c.Status) + " datatype " +
                         std::to_string(datatype));
            ClearArrived();
            const QString url = Svc.Url(QStringLiteral("/moved/%1").arg(c.Status));
            // The same field in each notation; it is recorded as "a=1" for the form and "a=1;" for
            // multipart.
            const QString data = datatype == 0 ? QStringLiteral("a=1") : QStringLiteral("a,1");
            QString rs;
            IHTTPResponse resp;
            if (std::string(c.Method) == "POST")
                S.HttpPost(url, data, rs, resp, datatype);
            else
                S.Httpput(url, data, rs, resp, datatype);
            const auto arrived = Arrived();
            ASSERT_EQ(arrived.size(), 1u);
            EXPECT_EQ(arrived[0].Method, c.MethodAfter);
            if (c.BodyKept) {
                EXPECT_EQ(arrived[0].Content, datatype == 0 ? "a=1" : "a=1;");
                EXPECT_NE(arrived[0].ContentType, NoType);
                EXPECT_EQ(rs, QStringLiteral("got:") + QString::fromStdString(arrived[0].Content));
            } else {
                EXPECT_EQ(arrived[0].Content, "");
                // The type has to go together with the body it described.
                EXPECT_EQ(arrived[0].ContentType, NoType);
                EXPECT_EQ(rs, QStringLiteral("got:"));
            }
            ASSERT_TRUE(resp);
            // The response reports the address reached after the redirect, not the one requested.
            EXPECT_EQ(resp->Url(), Svc.Url(QStringLiteral("/echo")));
        }
    }
}

} // namespace
