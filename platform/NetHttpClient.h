#pragma once
// The HTTP client of the program, over libcurl: one client per session, used
// by one thread at a time. Requests are synchronous. Redirects and cookies are
// handled here (not by libcurl) so that every hop's cookies are stored before
// the next hop is sent; only http and https are ever spoken.
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QIODevice;

// Process-wide: a PEM file of extra certificate authorities trusted by every
// client besides the system store (tests add their own CA this way).
void NetHttpAddCaFile(const QString& APath);
// Process-wide: every running transfer fails at once and every later one fails
// before it starts (used at process exit so that no fetch holds the process).
void NetHttpAbortAll();
// Undoes NetHttpAbortAll (tests).
void NetHttpResetAbort();

struct TProxySettings {
    QString Host;
    int Port = 0;
    QString Scheme;
    QString UserName;
    QString Password;
};

// One header as name and value.
using TNetHeader = QPair<QString, QString>;
using TNetHeaders = QList<TNetHeader>;

// Turns a response body into text: charset from AContentType (UTF-8 when none
// or "utf-8"), after inflating the body when AContentEncoding is exactly "gzip"
// (or "deflate", which the session also advertises). Raises Exception for a
// charset name the system does not know or damaged compressed data.
QString DecodeBodyText(const QByteArray& ABody, const QString& AContentType, const QString& AContentEncoding);

// Reason phrase of a status code as HTTP defines it ("Not Found" for 404);
// empty for a code without a standard phrase.
QString StandardStatusText(int AStatusCode);

class THTTPResponse {
public:
    THTTPResponse(int AStatusCode, QString AStatusText, TNetHeaders AHeaders, QByteArray AContent,
                  QString AUrl);

    int StatusCode() const { return FStatusCode; }
    // The reason phrase of the status line, or the standard phrase when the
    // server sent none (HTTP/2 never does).
    QString StatusText() const { return FStatusText; }
    // Value of the first header of that name (any letter case); empty if none.
    QString HeaderValue(const QString& AName) const;
    const TNetHeaders& Headers() const { return FHeaders; }
    // The body exactly as received (not content-decoded). Empty when the body
    // was delivered into a caller's stream.
    const QByteArray& ContentBytes() const { return FContent; }
    // The body as text (DecodeBodyText); raises Exception as that does.
    QString ContentAsString() const;
    // The final URL, after redirects.
    QString Url() const { return FUrl; }

private:
    int FStatusCode;
    QString FStatusText;
    TNetHeaders FHeaders;
    QByteArray FContent;
    QString FUrl;
};

using IHTTPResponse = std::shared_ptr<THTTPResponse>;

struct TCookie {
    QString Name;
    QString Value;
    QDateTime Expires; // invalid: lasts as long as the session
    // "." + domain for a domain cookie; the bare host for a host-only cookie.
    QString Domain;
    QString Path;
    bool Secure = false;
    bool HttpOnly = false;
    bool HostOnly = false;

    bool IsExpired(const QDateTime& ANowUtc) const;
};

// The cookie store of one client, in the order cookies were first added. A
// cookie replaces, at its place, a stored one with the same name, domain and
// path (each compared without regard to letter case). Not thread-safe: it
// belongs to its client's thread.
class TCookieManager {
public:
    // Offers a cookie for AUrl. Accepted when "." + the URL's host ends with
    // the cookie's Domain and the URL's path begins with its Path; an expired
    // cookie only removes the one it would replace. Returns whether accepted.
    bool AddCookie(const TCookie& ACookie, const QUrl& AUrl);
    // Stores the cookie of one "Set-Cookie" header value received from AUrl
    // (RFC 6265: Domain, Path, Expires, Max-Age, Secure, HttpOnly). Returns
    // whether it was stored.
    bool AddServerCookie(const QString& ASetCookie, const QUrl& AUrl);
    // "Cookie" header value for a request to AUrl (RFC 6265 domain, path,
    // secure and expiry rules); empty when no cookie applies.
    QString CookieHeaderFor(const QUrl& AUrl);
    // Every cookie, after dropping the expired ones.
    QList<TCookie> Cookies();
    void DeleteExpired();
    void Clear() { FCookies.clear(); }

private:
    QList<TCookie> FCookies;
};

// One part of a multipart/form-data body.
struct TMultipartPart {
    QString Name;
    QByteArray Data;
    QString FileName;    // empty: a plain field
    QString ContentType; // empty: none given
};

// The body of a request: none, plain bytes, or multipart/form-data.
struct TNetRequestBody {
    enum class TKind { None, Bytes, Multipart };
    TKind Kind = TKind::None;
    QByteArray Bytes;
    std::vector<TMultipartPart> Parts;

    static TNetRequestBody FromBytes(QByteArray ABytes);
    static TNetRequestBody FromParts(std::vector<TMultipartPart> AParts);
};

class TNetHTTPClientPrivate;

class TNetHTTPClient {
public:
    TNetHTTPClient();
    ~TNetHTTPClient();
    TNetHTTPClient(const TNetHTTPClient&) = delete;
    TNetHTTPClient& operator=(const TNetHTTPClient&) = delete;

    // Request headers sent with every request (an empty value sends none).
    QString UserAgent() const;
    void SetUserAgent(const QString& AValue);
    QString AcceptEncoding() const;
    void SetAcceptEncoding(const QString& AValue);
    QString Accept() const;
    void SetAccept(const QString& AValue);
    QString AcceptLanguage() const;
    void SetAcceptLanguage(const QString& AValue);

    // Name resolution and connect, in ms (default 60000).
    int ConnectionTimeout() const;
    void SetConnectionTimeout(int AValue);
    // A response that moves no byte for this long is abandoned, in ms (default
    // 60000; whole seconds are used).
    int ResponseTimeout() const;
    void SetResponseTimeout(int AValue);

    // Applied to the following requests. An empty host: libcurl's default
    // (the usual proxy environment settings of the user).
    TProxySettings ProxySettings() const;
    void SetProxySettings(const TProxySettings& AValue);

    TCookieManager& CookieManager();

    // GET. Raises ENetHTTPClientException when the request cannot be sent or
    // completed (the message is libcurl's error text).
    IHTTPResponse Get(const QString& AUrl);
    // GET with the body written into AContent from the position it has at the
    // call; the device is cut back to that size before every hop (redirect
    // bodies leave nothing) and set back to that position at the end. AContent
    // must be a QBuffer or a QFileDevice (they can be cut back).
    IHTTPResponse Get(const QString& AUrl, QIODevice* AContent);

    // The core of every request: method, URL, body and extra headers (sent
    // after the client's own; a header with an empty value removes one).
    // Redirects as browsers do: a 303 (of anything but HEAD), or a 301/302 of
    // a POST, turns the next hop into a GET without a body or Content-Type;
    // other redirects repeat the method and body. AContent as for Get; null
    // keeps the body in the response.
    IHTTPResponse Execute(const QString& AMethod, const QString& AUrl, const TNetRequestBody& ABody = {},
                          const TNetHeaders& AExtraHeaders = {}, QIODevice* AContent = nullptr);

private:
    std::unique_ptr<TNetHTTPClientPrivate> d;
};
