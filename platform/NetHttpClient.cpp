#include "platform/NetHttpClient.h"

#include "platform/NetHttpClientPrivate.h"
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


} // namespace

// ---------------------------------------------------------------------------
// The client.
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
        throw ENetHTTPClientException(QStringLiteral(QT_TRANSLATE_NOOP("Message", "已停止（request cancelled）")));
}

void TNetHTTPClientPrivate::Fail(CURLcode ACode) {
    ThrowIfStopped();
    switch (Stopped) {
    case TStop::MemoryLimit:
        throw ENetHTTPClientException(
            QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务器的回应超过 %1，已放弃；请检查链接是否正确（response larger than %2）"))
                .arg(NetHttpLimitText(MemoryLimit, false), NetHttpLimitText(MemoryLimit, true)));
    case TStop::StreamLimit:
        if (RequestLimit > 0)
            throw ENetHTTPClientException(
                QStringLiteral(QT_TRANSLATE_NOOP("Message", "回应超过 %1，已放弃（response larger than %2）"))
                    .arg(NetHttpLimitText(StreamLimit, false), NetHttpLimitText(StreamLimit, true)));
        throw ENetHTTPClientException(
            QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载的内容超过 %1，已放弃；请检查链接是否指向歌曲文件（download larger than %2）"))
                .arg(NetHttpLimitText(StreamLimit, false), NetHttpLimitText(StreamLimit, true)));
    case TStop::WriteFailed:
        // The device knows why (a full disk, a file system error); libcurl
        // only knows that the write fell short.
        throw ENetHTTPClientException(
            QStringLiteral(QT_TRANSLATE_NOOP(
                "Message", "无法写入文件：%1；请检查保存目录所在磁盘的空间和写入权限（cannot write the output）"))
                .arg(Content ? Content->errorString() : QString()));
    case TStop::NotTheRest:
        throw ENetNotTheRest(QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务器没有从中断处接着发送（HTTP %1, not the rest asked for）")).arg(HopStatus));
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
