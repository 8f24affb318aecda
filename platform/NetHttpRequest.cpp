// TNetHTTPClientPrivate: the easy handle set up for one hop: where it
// connects, the proxy, the headers, the method and body, and whether the
// connection may be kept.
#include "platform/NetHttpClientPrivate.h"

#include "platform/Exceptions.h"

#include <QRegularExpression>

namespace {

bool HasHeader(const TNetHeaders& AHeaders, const char* AName) {
    for (const TNetHeader& h : AHeaders)
        if (h.first.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

void TNetHTTPClientPrivate::SetConnection(const QUrl& AUrl) {
    const QByteArray url = AUrl.toEncoded();
    curl_easy_setopt(Easy, CURLOPT_URL, url.constData()); // libcurl keeps a copy
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeout));
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1, (ResponseTimeout + 999) / 1000)));
}

// Only an explicit host overrides libcurl's default behaviour. The credentials
// go to libcurl as options of their own, never inside the proxy URL, so that
// no error text can carry them.
void TNetHTTPClientPrivate::SetProxy() {
    if (Proxy.Host.isEmpty()) {
        curl_easy_setopt(Easy, CURLOPT_PROXY, nullptr);
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, nullptr);
        curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, nullptr);
        return;
    }
    QString host = Proxy.Host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
    QString p = Proxy.Scheme.isEmpty() ? host : Proxy.Scheme + QStringLiteral("://") + host;
    if (Proxy.Port > 0)
        p += QLatin1Char(':') + QString::number(Proxy.Port);
    const QByteArray proxy = p.toUtf8();
    const QByteArray proxyUser = Proxy.UserName.toUtf8();
    const QByteArray proxyPassword = Proxy.Password.toUtf8();
    // libcurl copies every string option.
    curl_easy_setopt(Easy, CURLOPT_PROXY, proxy.constData());
    // A proxy named here takes every request: no_proxy of the environment
    // belongs to the environment's proxy.
    curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
    curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Proxy.UserName.isEmpty() ? nullptr : proxyUser.constData());
    curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD,
                     Proxy.UserName.isEmpty() ? nullptr : proxyPassword.constData());
}

// The request headers: exactly the client's own, the cookies, then the
// caller's; libcurl's own defaults are switched off. The list must live until
// the transfer ends.
TSlist TNetHTTPClientPrivate::SetHeaders(const QUrl& AUrl, const TNetRequestBody& ABody,
                                         const TNetHeaders& AExtraHeaders) {
    QList<QByteArray> lines;
    auto addHeader = [&lines](const QString& AName, const QString& AValue) {
        lines << (AValue.isEmpty() ? AName.toLatin1() + ':' : AName.toLatin1() + ": " + AValue.toUtf8());
    };
    if (!UserAgent.isEmpty())
        addHeader(QStringLiteral("User-Agent"), UserAgent);
    if (!AcceptEncoding.isEmpty())
        addHeader(QStringLiteral("Accept-Encoding"), AcceptEncoding);
    addHeader(QStringLiteral("Accept"), Accept); // empty: removes libcurl's "*/*"
    if (!AcceptLanguage.isEmpty())
        addHeader(QStringLiteral("Accept-Language"), AcceptLanguage);
    const QString cookie = Cookies.CookieHeaderFor(AUrl, SignInSent);
    if (!cookie.isEmpty())
        addHeader(QStringLiteral("Cookie"), cookie);
    for (const TNetHeader& h : AExtraHeaders)
        addHeader(h.first, h.second);
    lines << QByteArray("Expect:");
    if (ABody.Kind == TNetRequestBody::TKind::Bytes && !HasHeader(AExtraHeaders, "Content-Type"))
        lines << QByteArray("Content-Type:"); // libcurl would add a form type

    TSlist list;
    for (const QByteArray& l : lines) {
        curl_slist* next = curl_slist_append(list.get(), l.constData());
        if (!next)
            throw ENetHTTPClientException(QStringLiteral("Out of memory"));
        list.release(); // now owned by next
        list.reset(next);
    }
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, list.get());
    return list;
}

// Method and body; resets whatever the previous request set.
void TNetHTTPClientPrivate::SetMethodAndBody(const QString& AMethod, const TNetRequestBody& ABody,
                                             TMimeHolder& AMime) {
    curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(Easy, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    const QByteArray method = AMethod.toUpper().toLatin1();
    if (method == "HEAD") {
        curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L);
    } else if (ABody.Kind == TNetRequestBody::TKind::Bytes) {
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.Bytes.size()));
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, ABody.Bytes.constData());
    } else if (ABody.Kind == TNetRequestBody::TKind::Multipart) {
        AMime.Mime = curl_mime_init(Easy);
        if (!AMime.Mime)
            throw ENetHTTPClientException(QStringLiteral("Out of memory"));
        for (const TMultipartPart& p : ABody.Parts) {
            curl_mimepart* part = curl_mime_addpart(AMime.Mime);
            if (!part)
                throw ENetHTTPClientException(QStringLiteral("Out of memory"));
            curl_mime_name(part, p.Name.toUtf8().constData());
            curl_mime_data(part, p.Data.constData(), static_cast<size_t>(p.Data.size()));
            if (!p.FileName.isEmpty())
                curl_mime_filename(part, p.FileName.toUtf8().constData());
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.toUtf8().constData());
        }
        curl_easy_setopt(Easy, CURLOPT_MIMEPOST, AMime.Mime);
    }
    if (method != "GET" && method != "HEAD" &&
        !(method == "POST" && ABody.Kind != TNetRequestBody::TKind::None))
        curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, method.constData());
}

// Which connection the request may take and leave. A GET or HEAD takes a kept
// connection and leaves its own for later requests (of any session); when a
// kept connection turns out to be dead before an answer came, libcurl sends
// the request again on a new one. Anything else (POST, PUT, any request with a
// body) must never be sent twice: it goes on a new connection, which is closed
// after it, and libcurl repeats a request only on a reused connection.
void TNetHTTPClientPrivate::SetReuse(const QString& AMethod, const TNetRequestBody& ABody) {
    const bool repeatable = ABody.Kind == TNetRequestBody::TKind::None &&
                            (AMethod.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0 ||
                             AMethod.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0);
    curl_easy_setopt(Easy, CURLOPT_FRESH_CONNECT, repeatable ? 0L : 1L);
    curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, repeatable ? 0L : 1L);
}

// Runs the transfer on the transfer thread, where NetHttpAbortAll and the
// cancel token reach it at once. Returns libcurl's result. A body that goes
// into the caller's device is written on this thread, while the transfer
// thread goes on receiving.
