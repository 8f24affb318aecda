#include "platform/NetHttpClient.h"

#include "platform/TransferThread.h"

#include <QBuffer>
#include <QFileDevice>
#include <QRegularExpression>
#include <QStringDecoder>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace {

std::mutex GWatcherLock;
std::shared_ptr<const TNetRequestWatcher> GWatcher;

std::shared_ptr<const TNetRequestWatcher> Watcher() {
    std::lock_guard<std::mutex> lock(GWatcherLock);
    return GWatcher;
}

constexpr int MaxRedirects = 5;
// How much of a body streamed into a device may wait for the client's thread
// to write it before the transfer is paused (as much again may be in that
// thread's hands).
constexpr size_t BodyPipeBound = 1024 * 1024;

// ---------------------------------------------------------------------------
// Helpers of the transfer.

QString HeaderText(const char* AData, size_t ALength) {
    // Header values are meant to be ASCII; take UTF-8 when the bytes are valid
    // UTF-8 (cookies and Location in the wild), else Latin-1.
    const QByteArrayView bytes(AData, static_cast<qsizetype>(ALength));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

bool IsRedirectStatus(int ACode) {
    return (ACode >= 300 && ACode <= 303) || ACode == 307 || ACode == 308;
}

QString FirstHeader(const TNetHeaders& AHeaders, const char* AName) {
    for (const TNetHeader& h : AHeaders)
        if (h.first.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HasHeader(const TNetHeaders& AHeaders, const char* AName) {
    for (const TNetHeader& h : AHeaders)
        if (h.first.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Owns the header list handed to libcurl for one hop.
struct TSlistFree {
    void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistFree>;

// Owns the multipart body of one hop; takes it back from the handle first.
struct TMimeHolder {
    CURL* Easy;
    curl_mime* Mime = nullptr;
    explicit TMimeHolder(CURL* AEasy) : Easy(AEasy) {}
    ~TMimeHolder() {
        if (Mime) {
            curl_easy_setopt(Easy, CURLOPT_MIMEPOST, nullptr);
            curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
            curl_mime_free(Mime);
        }
    }
    TMimeHolder(const TMimeHolder&) = delete;
    TMimeHolder& operator=(const TMimeHolder&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------
// The client.

// While a request runs, its transfer (and so every callback below) is on the
// transfer thread, and the client's thread waits in TTransferThread::Run: the
// hop state and the caller's device are touched by one thread at a time, the
// hand-over in both directions made under the transfer thread's lock. The
// session's settings, cookies and token change only between requests.
class TNetHTTPClientPrivate {
public:
    // First made, last gone: it outlives the easy handle attached to it.
    std::shared_ptr<TTransferThread> Transfer;
    CURL* Easy = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    QString UserAgent;
    QString AcceptEncoding;
    QString Accept;
    QString AcceptLanguage;
    int ConnectionTimeout = 60000;
    int ResponseTimeout = 60000;
    TProxySettings Proxy;
    TCookieManager Cookies;
    bool SignInSent = false;
    TTrustStoreUse Trust;
    std::shared_ptr<TCancelToken> Token;
    std::shared_ptr<TTransferProgress> Progress;

    // State of the hop in progress.
    QByteArray Body;
    QIODevice* Content = nullptr;
    // Content's bytes on their way to the client's thread, which writes them.
    TBodyPipe* Pipe = nullptr;
    TNetHeaders Headers;
    QString StatusText;
    // Why the write callback stopped the transfer, if it did.
    enum class TStop { None, WriteFailed, MemoryLimit, StreamLimit, NotTheRest };
    TStop Stopped = TStop::None;
    qint64 Streamed = 0;    // bytes written into Content by this hop
    qint64 MemoryLimit = 0; // the limits, read once per hop
    qint64 StreamLimit = 0;
    // A ceiling of the request's own on the streamed body (0: none), below
    // the process-wide one; set for one call of Get.
    qint64 RequestLimit = 0;
    TBodyLimits Limits; // the client's, set between requests
    // Set for one call of GetResumable: a failed transfer keeps its body's
    // bytes; with RestFrom > 0 only the rest from there (of RestTotal) is
    // taken, and the progress counts from RestFrom.
    bool KeepPartial = false;
    qint64 RestFrom = 0;
    qint64 RestTotal = -1;
    int HopStatus = 0; // the status line's code of the hop in progress
    TNetHTTPClient::TLastAnswer Last;
    // Whether the headers of the answer that just ended make it the rest
    // asked for (RestFrom): a 206 from RestFrom to the end of RestTotal.
    bool IsTheRest() const;

    static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis);
    static size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AThis);
    static int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    struct THop {
        int StatusCode = 0;
        QString StatusText;
        TNetHeaders Headers;
        QByteArray Body;
    };
    // The hop to send next: redirects change it.
    struct TRequest {
        QString Method;
        QUrl Url;
        const TNetRequestBody* Body;
        TNetHeaders ExtraHeaders;
    };
    // After a hop: whether it is a redirect to follow, and then the next hop
    // in ARequest.
    static bool FollowRedirect(const THop& AHop, int ARedirects, TRequest& ARequest);

    THop Perform(const QString& AMethod, const QUrl& AUrl, const TNetRequestBody& ABody,
                 const TNetHeaders& AExtraHeaders);
    // Raises the failure of a request stopped by NetHttpAbortAll or by the
    // client's cancel token, if either happened.
    void ThrowIfStopped() const;
    [[noreturn]] void Fail(CURLcode ACode);
    void CutBack(qint64 AStart);

private:
    void SetConnection(const QUrl& AUrl);
    void SetProxy();
    TSlist SetHeaders(const QUrl& AUrl, const TNetRequestBody& ABody, const TNetHeaders& AExtraHeaders);
    void SetMethodAndBody(const QString& AMethod, const TNetRequestBody& ABody, TMimeHolder& AMime);
    void SetReuse(const QString& AMethod, const TNetRequestBody& ABody);
    CURLcode RunTransfer();
};
size_t TNetHTTPClientPrivate::OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TNetHTTPClientPrivate*>(AThis);
    const size_t n = ASize * ACount;
    QByteArray line(AData, static_cast<qsizetype>(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line (after 1xx answers): only the last response counts.
        self->Headers.clear();
        self->StatusText.clear();
        const QList<QByteArray> parts = line.split(' ');
        self->HopStatus = parts.size() >= 2 ? parts[1].toInt() : 0;
        if (parts.size() >= 3) {
            const qsizetype start = line.indexOf(' ', line.indexOf(' ') + 1);
            self->StatusText =
                HeaderText(line.constData() + start + 1, static_cast<size_t>(line.size() - start - 1))
                    .trimmed();
        }
    } else if (line.isEmpty()) {
        // The end of an answer's headers: a request for the rest refuses
        // anything else before a byte of its body is written. Interim
        // answers and redirects (followed by our own loop) pass.
        const bool interim = self->HopStatus < 200;
        const bool redirect = IsRedirectStatus(self->HopStatus) && !FirstHeader(self->Headers, "Location").isEmpty();
        if (self->RestFrom > 0 && !interim && !redirect && !self->IsTheRest()) {
            self->Stopped = TStop::NotTheRest;
            return 0;
        }
    } else {
        const qsizetype colon = line.indexOf(':');
        // A request with a ceiling of its own refuses a body announced past
        // it before the first byte of it comes.
        if (colon > 0 && self->Content && self->RequestLimit > 0 &&
            line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 announced = line.mid(colon + 1).trimmed().toLongLong(&ok);
            if (ok && announced > self->StreamLimit) {
                self->Stopped = TStop::StreamLimit;
                return 0;
            }
        }
        if (colon > 0) {
            self->Headers.append(
                {QString::fromLatin1(line.left(colon)).trimmed(),
                 HeaderText(line.constData() + colon + 1, static_cast<size_t>(line.size() - colon - 1))
                     .trimmed()});
        }
    }
    return n;
}

// A short count ends the transfer at once: nothing past a limit is kept or
// even buffered.
size_t TNetHTTPClientPrivate::OnWrite(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TNetHTTPClientPrivate*>(AThis);
    const size_t n = ASize * ACount;
    if (self->Content) {
        if (self->Streamed + static_cast<qint64>(n) > self->StreamLimit) {
            self->Stopped = TStop::StreamLimit;
            return 0;
        }
        switch (self->Pipe->Put(AData, n)) {
        case TBodyPipe::TPut::Taken:
            self->Streamed += static_cast<qint64>(n);
            return n;
        case TBodyPipe::TPut::Full:
            return CURL_WRITEFUNC_PAUSE; // the same bytes come again
        case TBodyPipe::TPut::Refused:
            break;
        }
        self->Stopped = TStop::WriteFailed;
        return 0;
    }
    if (!AppendWithinLimit(self->Body, AData, static_cast<qsizetype>(n), self->MemoryLimit)) {
        self->Stopped = TStop::MemoryLimit;
        return 0;
    }
    return n;
}

int TNetHTTPClientPrivate::OnProgress(void* AThis, curl_off_t ATotal, curl_off_t ANow, curl_off_t, curl_off_t) {
    const auto* self = static_cast<const TNetHTTPClientPrivate*>(AThis);
    if (self->Progress) {
        self->Progress->Received.store(self->RestFrom + qint64(ANow));
        self->Progress->Total.store(ATotal > 0 ? self->RestFrom + qint64(ATotal) : -1);
    }
    return NetHttpAbortRequested() || (self->Token && self->Token->Cancelled()) ? 1 : 0;
}

void TNetHTTPClientPrivate::ThrowIfStopped() const {
    if (NetHttpAbortRequested())
        throw ENetHTTPClientException(QStringLiteral("Request aborted"));
    if (Token && Token->Cancelled())
        throw ENetHTTPClientException(QStringLiteral("已停止（request cancelled）"));
}

void TNetHTTPClientPrivate::Fail(CURLcode ACode) {
    ThrowIfStopped();
    switch (Stopped) {
    case TStop::MemoryLimit:
        throw ENetHTTPClientException(
            QStringLiteral("服务器的回应超过 %1，已放弃；请检查链接是否正确（response larger than %2）")
                .arg(NetHttpLimitText(MemoryLimit, false), NetHttpLimitText(MemoryLimit, true)));
    case TStop::StreamLimit:
        if (RequestLimit > 0)
            throw ENetHTTPClientException(
                QStringLiteral("回应超过 %1，已放弃（response larger than %2）")
                    .arg(NetHttpLimitText(StreamLimit, false), NetHttpLimitText(StreamLimit, true)));
        throw ENetHTTPClientException(
            QStringLiteral("下载的内容超过 %1，已放弃；请检查链接是否指向歌曲文件（download larger than %2）")
                .arg(NetHttpLimitText(StreamLimit, false), NetHttpLimitText(StreamLimit, true)));
    case TStop::WriteFailed:
        // The device knows why (a full disk, a file system error); libcurl
        // only knows that the write fell short.
        throw ENetHTTPClientException(
            QStringLiteral(
                "无法写入文件：%1；请检查保存目录所在磁盘的空间和写入权限（cannot write the output）")
                .arg(Content ? Content->errorString() : QString()));
    case TStop::NotTheRest:
        throw ENetNotTheRest(QStringLiteral("服务器没有从中断处接着发送（HTTP %1, not the rest asked for）").arg(HopStatus));
    case TStop::None:
        break;
    }
    QString text = QString::fromUtf8(ErrorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(ACode));
    bool noAnswer = false;
    bool unreachable = false;
    switch (ACode) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        unreachable = true;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_GOT_NOTHING:
        noAnswer = true;
        break;
    case CURLE_OPERATION_TIMEDOUT: {
        // Timed out before any header arrived; before a connection was
        // made, too.
        noAnswer = Headers.isEmpty() && StatusText.isEmpty();
        curl_off_t connected = 0;
        unreachable = noAnswer && curl_easy_getinfo(Easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
                      connected == 0;
        break;
    }
    default:
        break;
    }
    throw ENetHTTPClientException(text, noAnswer, unreachable);
}

void TNetHTTPClientPrivate::CutBack(qint64 AStart) {
    if (auto* buffer = qobject_cast<QBuffer*>(Content)) {
        buffer->buffer().truncate(AStart);
    } else if (auto* file = qobject_cast<QFileDevice*>(Content)) {
        if (!file->resize(AStart))
            throw ENetHTTPClientException(file->errorString());
    }
    if (!Content->seek(AStart))
        throw ENetHTTPClientException(Content->errorString());
}

TNetHTTPClientPrivate::THop TNetHTTPClientPrivate::Perform(const QString& AMethod, const QUrl& AUrl,
                                                           const TNetRequestBody& ABody,
                                                           const TNetHeaders& AExtraHeaders) {
    ThrowIfStopped();

    ErrorBuffer[0] = '\0';
    Headers.clear();
    StatusText.clear();
    Body.clear();
    Stopped = TStop::None;
    HopStatus = 0;
    Streamed = 0;
    MemoryLimit = Limits.Memory;
    StreamLimit = Limits.Stream;
    if (RequestLimit > 0)
        StreamLimit = std::min(StreamLimit, RequestLimit);

    SetConnection(AUrl);
    SetProxy();
    Trust.Apply(Easy);
    const TSlist headerList = SetHeaders(AUrl, ABody, AExtraHeaders);
    TMimeHolder mime(Easy);
    SetMethodAndBody(AMethod, ABody, mime);
    SetReuse(AMethod, ABody);

    const CURLcode result = RunTransfer();
    Last = TNetHTTPClient::TLastAnswer{HopStatus, Headers};
    if (result != CURLE_OK)
        Fail(result);

    THop hop;
    long code = 0;
    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &code);
    hop.StatusCode = static_cast<int>(code);
    hop.StatusText = StatusText.isEmpty() ? StandardStatusText(hop.StatusCode) : StatusText;
    hop.Headers = std::move(Headers);
    hop.Body = std::move(Body);
    Headers.clear();
    Body.clear();
    return hop;
}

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
CURLcode TNetHTTPClientPrivate::RunTransfer() {
    CURLcode result = CURLE_OK;
    if (!Content) {
        result = Transfer->Run(Easy, Token.get());
    } else {
        TBodyPipe pipe(BodyPipeBound);
        Pipe = &pipe;
        QIODevice* content = Content;
        result = Transfer->Run(Easy, Token.get(), pipe, [content](const char* AData, size_t ASize) {
            return content->write(AData, qint64(ASize)) == qint64(ASize);
        });
        Pipe = nullptr;
        if (pipe.WriteFailed()) // also when the last bytes failed after libcurl had finished
            Stopped = TStop::WriteFailed;
    }
    // A body the write callback refused is never taken for whole, whatever
    // libcurl made of the refusal.
    if (Stopped != TStop::None && result == CURLE_OK)
        return CURLE_WRITE_ERROR;
    return result;
}

TNetHTTPClient::TNetHTTPClient() : d(std::make_unique<TNetHTTPClientPrivate>()) {
    d->Transfer = TTransferThread::Hold();
    d->Easy = curl_easy_init();
    if (!d->Easy)
        throw ENetHTTPClientException(QStringLiteral("Cannot create the HTTP client"));
    CURL* e = d->Easy;
    d->Transfer->Adopt(e);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->ErrorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TNetHTTPClientPrivate::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TNetHTTPClientPrivate::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TNetHTTPClientPrivate::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, d.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Only http and https, for the first request and every redirect: a URL
    // taken from a page must never read a file or speak another protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);        // our own loop stores each hop's cookies
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L); // bodies are kept as received
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    TTrustStoreUse::SetUp(e);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

TNetHTTPClient::~TNetHTTPClient() {
    curl_easy_cleanup(d->Easy);
    // Lets go of the transfer thread, which keeps the connections for its
    // other holders, or for its idle time after the last one.
    d->Transfer.reset();
}

QString TNetHTTPClient::UserAgent() const {
    return d->UserAgent;
}
void TNetHTTPClient::SetUserAgent(const QString& AValue) {
    d->UserAgent = AValue;
}
QString TNetHTTPClient::AcceptEncoding() const {
    return d->AcceptEncoding;
}
void TNetHTTPClient::SetAcceptEncoding(const QString& AValue) {
    d->AcceptEncoding = AValue;
}
QString TNetHTTPClient::Accept() const {
    return d->Accept;
}
void TNetHTTPClient::SetAccept(const QString& AValue) {
    d->Accept = AValue;
}
QString TNetHTTPClient::AcceptLanguage() const {
    return d->AcceptLanguage;
}
void TNetHTTPClient::SetAcceptLanguage(const QString& AValue) {
    d->AcceptLanguage = AValue;
}
int TNetHTTPClient::ConnectionTimeout() const {
    return d->ConnectionTimeout;
}
void TNetHTTPClient::SetConnectionTimeout(int AValue) {
    d->ConnectionTimeout = std::max(0, AValue);
}
int TNetHTTPClient::ResponseTimeout() const {
    return d->ResponseTimeout;
}
void TNetHTTPClient::SetResponseTimeout(int AValue) {
    d->ResponseTimeout = std::max(0, AValue);
}
TProxySettings TNetHTTPClient::ProxySettings() const {
    return d->Proxy;
}
void TNetHTTPClient::SetProxySettings(const TProxySettings& AValue) {
    d->Proxy = AValue;
}
TCookieManager& TNetHTTPClient::CookieManager() {
    return d->Cookies;
}

void TNetHTTPClient::SetSignInSent(bool AValue) {
    d->SignInSent = AValue;
}

bool TNetHTTPClient::SignInSent() const {
    return d->SignInSent;
}
void TNetHTTPClient::SetCancelToken(std::shared_ptr<TCancelToken> AToken) {
    d->Token = std::move(AToken);
}
std::shared_ptr<TCancelToken> TNetHTTPClient::CancelToken() const {
    return d->Token;
}
void TNetHTTPClient::SetBodyLimits(const TBodyLimits& ALimits) {
    d->Limits = ALimits.Effective();
}

TBodyLimits TNetHTTPClient::BodyLimits() const {
    return d->Limits;
}

void NetHttpWatchRequests(TNetRequestWatcher AWatcher) {
    auto watcher = AWatcher ? std::make_shared<const TNetRequestWatcher>(std::move(AWatcher)) : nullptr;
    std::lock_guard<std::mutex> lock(GWatcherLock);
    GWatcher = std::move(watcher);
}

void TNetHTTPClient::SetProgress(std::shared_ptr<TTransferProgress> AProgress) {
    d->Progress = std::move(AProgress);
}

IHTTPResponse TNetHTTPClient::Get(const QString& AUrl) {
    return Execute(QStringLiteral("GET"), AUrl);
}

IHTTPResponse TNetHTTPClient::Get(const QString& AUrl, QIODevice* AContent) {
    return Execute(QStringLiteral("GET"), AUrl, {}, {}, AContent);
}

IHTTPResponse TNetHTTPClient::Get(const QString& AUrl, QIODevice* AContent, qint64 AMaxBytes) {
    struct TLimit {
        TNetHTTPClientPrivate* D;
        ~TLimit() { D->RequestLimit = 0; }
    } limit{d.get()};
    d->RequestLimit = std::max<qint64>(1, AMaxBytes);
    return Execute(QStringLiteral("GET"), AUrl, {}, {}, AContent);
}

IHTTPResponse TNetHTTPClient::GetResumable(const QString& AUrl, QIODevice* AContent, qint64 AFrom, qint64 ATotal,
                                           const QString& AIfRange) {
    struct TReset {
        TNetHTTPClientPrivate* D;
        ~TReset() {
            D->KeepPartial = false;
            D->RestFrom = 0;
            D->RestTotal = -1;
        }
    } reset{d.get()};
    d->KeepPartial = true;
    TNetHeaders headers;
    if (AFrom > 0) {
        d->RestFrom = AFrom;
        d->RestTotal = ATotal;
        headers.append({QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(AFrom)});
        if (!AIfRange.isEmpty())
            headers.append({QStringLiteral("If-Range"), AIfRange});
    }
    return Execute(QStringLiteral("GET"), AUrl, {}, headers, AContent);
}

TNetHTTPClient::TLastAnswer TNetHTTPClient::LastAnswer() const {
    return d->Last;
}

bool TNetHTTPClientPrivate::IsTheRest() const {
    if (HopStatus != 206 || RestTotal <= RestFrom)
        return false;
    // "bytes <first>-<last>/<total>"
    static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = range.match(FirstHeader(Headers, "Content-Range").trimmed());
    return m.hasMatch() && m.captured(1).toLongLong() == RestFrom && m.captured(2).toLongLong() == RestTotal - 1 &&
           m.captured(3).toLongLong() == RestTotal;
}

IHTTPResponse TNetHTTPClient::Execute(const QString& AMethod, const QString& AUrl,
                                      const TNetRequestBody& ABody, const TNetHeaders& AExtraHeaders,
                                      QIODevice* AContent) {
    if (AUrl.isEmpty())
        throw ENetHTTPClientException(QStringLiteral("The URL is empty"));
    QUrl first(AUrl);
    if (!first.isValid())
        throw ENetHTTPClientException(QStringLiteral("Malformed URL: %1").arg(first.errorString()));
    if (first.isRelative())
        throw ENetHTTPClientException(QStringLiteral("Malformed URL: no scheme in %1").arg(AUrl));
    if (AContent && !qobject_cast<QBuffer*>(AContent) && !qobject_cast<QFileDevice*>(AContent))
        throw ENetHTTPClientException(QStringLiteral("The content stream cannot be cut back"));

    // Whatever happens, the content stream ends where it started; a failed
    // request leaves nothing of its body behind either.
    const qint64 start = AContent ? AContent->pos() : 0;
    d->Content = AContent;
    struct TRestore {
        TNetHTTPClientPrivate* D;
        qint64 Start;
        int Exceptions = std::uncaught_exceptions();
        ~TRestore() {
            if (D->Content) {
                if (std::uncaught_exceptions() > Exceptions && !D->KeepPartial) {
                    if (auto* buffer = qobject_cast<QBuffer*>(D->Content))
                        buffer->buffer().truncate(Start);
                    else if (auto* file = qobject_cast<QFileDevice*>(D->Content))
                        file->resize(Start);
                }
                D->Content->seek(Start);
            }
            D->Content = nullptr;
        }
    } restore{d.get(), start};

    TNetHTTPClientPrivate::TRequest request{AMethod, std::move(first), &ABody, AExtraHeaders};
    for (int redirects = 0;; ++redirects) {
        if (AContent)
            d->CutBack(start);
        const std::shared_ptr<const TNetRequestWatcher> watcher = Watcher();
        TNetHTTPClientPrivate::THop hop;
        try {
            hop = d->Perform(request.Method, request.Url, *request.Body, request.ExtraHeaders);
        } catch (const std::exception& E) {
            if (watcher)
                (*watcher)(request.Method, request.Url, 0, QString::fromUtf8(E.what()));
            throw;
        }
        if (watcher)
            (*watcher)(request.Method, request.Url, hop.StatusCode, QString());
        for (const TNetHeader& h : hop.Headers)
            if (h.first.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0)
                d->Cookies.AddServerCookie(h.second, request.Url);
        if (!TNetHTTPClientPrivate::FollowRedirect(hop, redirects, request))
            return std::make_shared<THTTPResponse>(hop.StatusCode, hop.StatusText, std::move(hop.Headers),
                                                   std::move(hop.Body),
                                                   QString::fromLatin1(request.Url.toEncoded()), d->Limits.Memory);
    }
}

bool TNetHTTPClientPrivate::FollowRedirect(const THop& AHop, int ARedirects, TRequest& ARequest) {
    static const TNetRequestBody noBody;
    const QString location = FirstHeader(AHop.Headers, "Location");
    if (!IsRedirectStatus(AHop.StatusCode) || location.isEmpty())
        return false;
    if (ARedirects == MaxRedirects)
        throw ENetHTTPClientException(QStringLiteral("Maximum (%1) redirects followed").arg(MaxRedirects));
    const QUrl next = ARequest.Url.resolved(QUrl(location));
    if (!next.isValid())
        throw ENetHTTPClientException(QStringLiteral("Malformed redirect URL: %1").arg(location));
    ARequest.Url = next;
    // The browsers' rule: a 303 turns anything but HEAD into a GET, and a 301
    // or 302 does the same to a POST; 307 and 308 (and 301/302 of other
    // methods) repeat the request with its body.
    const bool isPost = ARequest.Method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    const bool isHead = ARequest.Method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
    if ((AHop.StatusCode == 303 && !isHead) ||
        ((AHop.StatusCode == 301 || AHop.StatusCode == 302) && isPost)) {
        ARequest.Method = QStringLiteral("GET");
        ARequest.Body = &noBody;
        ARequest.ExtraHeaders.removeIf([](const TNetHeader& h) {
            return h.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
        });
    }
    return true;
}
