#pragma once
// What NetHttpClient.cpp and NetHttpRequest.cpp share: the client's private
// half (TNetHTTPClientPrivate, its session settings, the state of the hop in
// progress and the easy handle it drives) and the owners of what a hop hands
// to libcurl. Private to platform/: nothing else includes it.
#include "platform/BodyLimits.h"
#include "platform/CancelToken.h"
#include "platform/CookieStore.h"
#include "platform/HttpMessage.h"
#include "platform/NetHttpTypes.h"
#include "platform/TransferThread.h"
#include "platform/TrustStore.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QIODevice>
#include <QUrl>

#include <memory>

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
    TNetLastAnswer Last;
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
