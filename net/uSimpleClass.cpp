/*
 * Sends GET, POST and PUT requests through one HTTP client, hands each outcome back as text, and
 * fills and reads that client's cookie store. The overloads without a response argument pass a
 * local one on, and POST and PUT both end in Send, which builds the body that datatype asks for.
 * Requests turn standard exceptions into result text, while CheckExist and SetCookies let theirs
 * reach the caller. The client lives as long as the object, so cookies and proxy settings carry
 * over from call to call.
 */
#include "net/uSimpleClass.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <vector>

namespace {

// application/x-www-form-urlencoded byte serializer over UTF-8 (WHATWG URL).
QByteArray FormEncode(const QString& AText) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : AText.toUtf8()) {
        // Plain char may be signed, and a byte from 0x80 up would then give a negative index into
        // hex. With the cast, "é" (bytes C3 A9) becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
            b == '-' || b == '.' || b == '_') {
            out += static_cast<char>(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

// "n=v" pieces joined by "&"; a piece without "=" or starting with it is left
// out, and a value may hold further "=".
QByteArray FormBody(const QString& APostData) {
    QList<QByteArray> pairs;
    if (!APostData.isEmpty()) {
        for (const QString& piece : APostData.split(QLatin1Char('&'))) {
            // The first "=" ends the name, and later ones are encoded with the value: "a=b=c&=x&d"
            // gives "a=b%3Dc", since "=x" has its "=" at 0 and "d" has none (-1).
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            if (eq < 1)
                continue;
            pairs << FormEncode(piece.left(eq)) + '=' + FormEncode(piece.mid(eq + 1));
        }
    }
    return pairs.join('&');
}

// Fields from "name,value,name,value...": a last name without a value becomes
// a field with an empty value, so that no name given by the caller is lost.
std::vector<TMultipartPart> MultipartFields(const QString& APostData) {
    std::vector<TMultipartPart> parts;
    // Splitting an empty text gives one empty item, which would turn into a field without a name.
    if (APostData.isEmpty())
        return parts;
    const QStringList items = APostData.split(QLatin1Char(','));
    // Names stand at even positions and values at odd ones: "a,1,b" gives a with "1" and b with no
    // data. The split knows no escape, so a comma cannot be part of a value.
    for (qsizetype i = 0; i < items.size(); i += 2) {
        TMultipartPart p;
        p.Name = items[i];
        if (i + 1 < items.size())
            p.Data = items[i + 1].toUtf8();
        parts.push_back(std::move(p));
    }
    return parts;
}

// Splits at every "," that does not stand between double quotes; the quotes
// stay and empty parts remain.
QStringList SplitOutsideQuotes(const QString& AText) {
    QStringList parts;
    QString cur;
    bool quoted = false;
    for (const QChar c : AText) {
        // The quote flips the state and is still copied below: a="1,2",b=3 gives a="1,2" and b=3.
        // After an unclosed quote the rest of the text stays in one part.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last part has no comma after it, so it is added here; a text without commas comes back
    // as a single part.
    parts << cur;
    return parts;
}

} // namespace

TSimpleClass::TSimpleClass() {
    Fhttp = std::make_unique<TNetHTTPClient>();
    Fhttp->SetUserAgent(
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                       "Gecko) Chrome/79.0.3945.88 Safari/537.36"));
    Fhttp->SetAcceptEncoding(QStringLiteral("gzip, deflate"));
    Fhttp->SetAccept(
        QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/"
                       "*;q=0.8,application/signed-exchange;v=b3;q=0.9"));
    Fhttp->SetAcceptLanguage(QStringLiteral("zh-CN,zh;q=0.9"));
    Fhttp->SetConnectionTimeout(10000);
    Flock = std::make_unique<QObject>();
}

TSimpleClass::~TSimpleClass() {
    // Members are destroyed in reverse order of declaration, which would release the client first;
    // the explicit resets release Flock before it.
    Flock.reset();
    Fhttp.reset();
}

// Calling an empty std::function throws, so a message without a receiver is dropped here.
void TSimpleClass::DoDspMsg(const QString& Amsg) {
    if (FDspMsg)
        FDspMsg(Amsg);
}

void TSimpleClass::DoDspInfo(const QString& Amsg) {
    if (FDspInfo)
        FDspInfo(Amsg);
}

void TSimpleClass::HttpGet(const QString& Url, QString& Rs, int flag) {
    // The response is dropped on return; the member temprs is not touched by this overload.
    IHTTPResponse response;
    HttpGet(Url, Rs, response, flag);
}

void TSimpleClass::HttpGet(const QString& Url, QString& Rs, IHTTPResponse& temprs, int flag) {
    // Url may be the very variable that receives the result.
    const QString target = Url;
    Rs.clear();
    if (flag != 0 && flag != 1)
        return;
    try {
        IHTTPResponse response = Fhttp->Get(target);
        // Assigned before the status is looked at, so a reply such as 404 also reaches the caller;
        // when Get throws, temprs keeps its former value.
        temprs = response;
        const int status = response->StatusCode();
        if (flag == 0)
            Rs = (status == 200 || status == 203) ? response->ContentAsString() : response->StatusText();
        else
            // One character per byte, U+0000 to U+00FF, as received.
            Rs = status == 200 ? QString::fromLatin1(response->ContentBytes()) : response->StatusText();
    } catch (const Exception& e) {
        Rs = e.Message();
    } catch (const std::exception& e) {
        Rs = QString::fromUtf8(e.what());
    }
}

void TSimpleClass::CheckExist(const QString& source, const QString& pattern, QString& Output, QString& ErrMsg,
                              const QString& MsgText) {
    const QRegularExpression re(pattern);
    // An invalid expression matches nothing, so without this test a bad pattern would look like a
    // text that lacks the value.
    if (!re.isValid())
        throw Exception(QStringLiteral("Invalid regular expression at offset %1: %2")
                            .arg(re.patternErrorOffset())
                            .arg(re.errorString()));
    const QRegularExpressionMatch m = re.match(source);
    // Output keeps its old value on this path, and ErrMsg is written on no other.
    if (!m.hasMatch()) {
        ErrMsg = MsgText;
        throw EAbort();
    }
    // Tested after the match, so a pattern without a group still ends in EAbort when the source
    // does not match. A group that exists but took no part in the match gives an empty Output.
    if (re.captureCount() < 1)
        throw Exception(QStringLiteral("The regular expression has no group 1: %1").arg(pattern));
    Output = m.captured(1);
}

void TSimpleClass::HttpPost(const QString& url, const QString& postdata, QString& rs, int datatype) {
    IHTTPResponse response;
    HttpPost(url, postdata, rs, response, datatype);
}

void TSimpleClass::HttpPost(const QString& url, const QString& postdata, QString& rs, IHTTPResponse& temprs,
                            int datatype) {
    Send(QStringLiteral("POST"), url, postdata, rs, temprs, datatype);
}

void TSimpleClass::Httpput(const QString& url, const QString& postdata, QString& rs, IHTTPResponse& temprs,
                           int datatype) {
    Send(QStringLiteral("PUT"), url, postdata, rs, temprs, datatype);
}

void TSimpleClass::Send(const QString& AMethod, const QString& url, const QString& postdata, QString& rs,
                        IHTTPResponse& temprs, int datatype) {
    // Leaves before the response or the result is touched, so the caller cannot tell this case
    // from rs alone.
    if (datatype < 0 || datatype > 2)
        return;
    // url or postdata may be the very variable that receives the result.
    const QString target = url;
    const QString data = postdata;
    try {
        TNetRequestBody body;
        TNetHeaders headers;
        if (datatype == 0) {
            body = TNetRequestBody::FromBytes(FormBody(data));
            headers << TNetHeader(QStringLiteral("Content-Type"),
                                  QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        } else if (datatype == 1) {
            body = TNetRequestBody::FromBytes(data.toUtf8());
        } else {
            body = TNetRequestBody::FromParts(MultipartFields(data));
        }
        // The body is complete by now, and AMethod is all that differs between POST and PUT.
        IHTTPResponse response = Fhttp->Execute(AMethod, target, body, headers);
        temprs = response;
        const int status = response->StatusCode();
        // A 204 reply carries no body, so datatype 1 reports it as the fixed text "204"; with
        // datatype 0 or 2 the same reply gives its status text.
        if (status == 200 || status == 201)
            rs = response->ContentAsString();
        else if (status == 204 && datatype == 1)
            rs = QStringLiteral("204");
        else
            rs = response->StatusText();
    } catch (const Exception& e) {
        rs = e.Message();
    } catch (const std::exception& e) {
        rs = QString::fromUtf8(e.what());
    }
}

void TSimpleClass::SetCookies(const QString& Acookies, const QString& url) {
    if (Acookies.isEmpty())
        return;
    QUrl target;
    if (!url.isEmpty()) {
        // Strict mode refuses malformed input that QUrl's default mode would try to repair.
        target = QUrl(url, QUrl::StrictMode);
        if (!target.isValid())
            throw Exception(QStringLiteral("Malformed URL: %1").arg(target.errorString()));
        // QUrl counts relative references as valid: "/list" passes the test above and is stopped
        // here for want of a scheme and host.
        if (target.scheme().isEmpty() || target.host().isEmpty())
            throw Exception(QStringLiteral("Malformed URL: not an absolute URL with a host"));
    }
    // The fully encoded host is ASCII, so an international name is stored in its encoded form.
    // With an empty url the domain is just ".".
    const QString domain = QLatin1Char('.') + target.host(QUrl::FullyEncoded);
    TCookieManager& store = Fhttp->CookieManager();
    for (const QString& piece : Acookies.split(QLatin1Char(';'))) {
        // Semicolons split first, even inside quotes, and the quote state starts anew in each
        // piece. The text a=1; b="x,y",c=3 yields a, b with the value "x,y" in its quotes, and c.
        for (const QString& part : SplitOutsideQuotes(piece)) {
            // The first "=" ends the name, so "t=a=b" stores t with the value "a=b".
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue; // no name: nothing to store
            TCookie c;
            c.Name = part.left(eq).trimmed();
            // Tested after trimming, so " =5" is skipped just like "=5".
            if (c.Name.isEmpty())
                continue;
            c.Value = part.mid(eq + 1).trimmed();
            c.Domain = domain;
            c.Path = QStringLiteral("/");
            store.AddCookie(c, target);
        }
    }
}

QString TSimpleClass::Cookies() {
    QStringList pairs;
    for (const TCookie& c : Fhttp->CookieManager().Cookies())
        pairs << c.Name + QLatin1Char('=') + c.Value;
    return pairs.join(QLatin1Char(';'));
}

// Names are compared with case. An empty result can also mean a stored cookie whose value is
// empty.
QString TSimpleClass::GetCookieValue(const QString& CookieName) {
    for (const TCookie& c : Fhttp->CookieManager().Cookies())
        if (c.Name == CookieName)
            return c.Value;
    return {};
}

// Changing Fproxy has no effect on the client until this is called.
void TSimpleClass::ChangeProxy() {
    Fhttp->SetProxySettings(Fproxy);
}
