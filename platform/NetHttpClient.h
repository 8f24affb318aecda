#pragma once
// The HTTP client of the program, over libcurl: one client per session, used
// by one thread at a time. Requests are synchronous. Redirects and cookies are
// handled here (not by libcurl) so that every hop's cookies are stored before
// the next hop is sent; only http and https are ever spoken.
//
// Every client's transfers run on the process's one transfer thread
// (TransferThread.h) while the calling thread waits, so that connections,
// looked-up names and TLS sessions are kept for later requests of any client.
// A session's headers, proxy, cookies and cancel token stay its own: a kept
// connection serves another session only for the same origin and the same
// proxy with the same proxy credentials, and certificate checks apply to
// every connection, kept or new.
#include "platform/BodyDecoding.h"
#include "platform/CancelToken.h"
#include "platform/CookieStore.h"
#include "platform/Exceptions.h"
#include "platform/HttpMessage.h"
#include "platform/NetHttpTypes.h"
#include "platform/TrustStore.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

class TNetHTTPClientPrivate;
class QUrl;

// Told of every hop of every client's requests as it ends, on the thread
// that made the request: its method and address, and its status (0 when it
// got no answer, AError then saying why). For a diagnostic display; it must
// not block or make requests. The address is as sent: masking what it holds
// is the watcher's business.
using TNetRequestWatcher =
    std::function<void(const QString& AMethod, const QUrl& AUrl, int AStatus, const QString& AError)>;
// Sets the process's one watcher (empty: none). Any thread.
void NetHttpWatchRequests(TNetRequestWatcher AWatcher);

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
    // Whether the following requests carry the user's sign-in cookies
    // (TCookie::SignIn; off by default): only the service's own requests do.
    // Set between requests, on the client's thread.
    void SetSignInSent(bool AValue);
    bool SignInSent() const;

    // Binds the client to AToken (null: to none). While a transfer runs,
    // AToken->Cancel() ends it at once; a request made after it fails before
    // it starts. Either raises ENetHTTPClientException "已停止（request
    // cancelled）". Set it between requests, on the client's thread.
    void SetCancelToken(std::shared_ptr<TCancelToken> AToken);
    std::shared_ptr<TCancelToken> CancelToken() const;

    // The ceilings of this client's bodies (values below 1: the defaults).
    // Set between requests, on the client's thread.
    void SetBodyLimits(const TBodyLimits& ALimits);
    TBodyLimits BodyLimits() const;

    // Counters of the body in transfer that another thread may read while the
    // request runs (a window's progress display); null: none. Set between
    // requests, on the client's thread.
    void SetProgress(std::shared_ptr<TTransferProgress> AProgress);

    // GET. Raises ENetHTTPClientException when the request cannot be sent or
    // completed (the message is libcurl's error text), or when the body passes
    // the client's memory limit (the transfer stops there).
    IHTTPResponse Get(const QString& AUrl);
    // GET with the body written into AContent from the position it has at the
    // call; the device is cut back to that size before every hop (redirect
    // bodies leave nothing) and set back to that position at the end. AContent
    // must be a QBuffer or a QFileDevice (they can be cut back). Fails as well
    // when the body passes the client's stream limit, or when the device refuses a
    // write (the message then carries the device's errorString()). The body is
    // written into AContent on the transfer thread while this call waits: no
    // other thread may use the device until the call has returned.
    IHTTPResponse Get(const QString& AUrl, QIODevice* AContent);
    // The same with a ceiling of this request's own (at most the client's
    // one): a body past AMaxBytes is refused, and so is an answer whose
    // Content-Length announces more, as soon as its headers arrive. For small
    // things from outside, such as a picture.
    IHTTPResponse Get(const QString& AUrl, QIODevice* AContent, qint64 AMaxBytes);

    // The core of every request: method, URL, body and extra headers (sent
    // after the client's own; a header with an empty value removes one).
    // Redirects as browsers do: a 303 (of anything but HEAD), or a 301/302 of
    // a POST, turns the next hop into a GET without a body or Content-Type;
    // other redirects repeat the method and body. AContent as for Get; null
    // keeps the body in the response.
    IHTTPResponse Execute(const QString& AMethod, const QString& AUrl, const TNetRequestBody& ABody = {},
                          const TNetHeaders& AExtraHeaders = {}, QIODevice* AContent = nullptr);

    // GET into AContent as Get, except that a transfer that fails keeps what
    // came of its answer's body in AContent, for a later request of the rest.
    // With AFrom > 0 (AContent then holds the body's first AFrom bytes, and
    // its position is their end) it asks for the rest: "Range: bytes=<AFrom>-"
    // and "If-Range: <AIfRange>" (the first answer's ETag or Last-Modified);
    // an answer (after redirects) is taken only when it is a 206 whose
    // Content-Range runs from AFrom to the end of ATotal bytes; any other ends
    // the request as soon as its headers have come, before its body, with
    // ENetNotTheRest. The progress counts the bytes there already.
    IHTTPResponse GetResumable(const QString& AUrl, QIODevice* AContent, qint64 AFrom = 0, qint64 ATotal = -1,
                               const QString& AIfRange = QString());

    // The status and headers of the last answer that began, also of one cut
    // short or refused (0 and none when nothing answered).
    using TLastAnswer = TNetLastAnswer;
    TLastAnswer LastAnswer() const;

private:
    std::unique_ptr<TNetHTTPClientPrivate> d;
};
