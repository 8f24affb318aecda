#pragma once
// TSimpleClass: one HTTP session with browser-like headers, its own cookie
// store and two message callbacks, plus text and identifier helpers. The base
// of the music-service client. One session serves one job on one thread.
#include "platform/Exceptions.h"
#include "platform/NetHttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Receiver of messages for the user.
using TDspMsg = std::function<void(const QString& Amsg)>;
// Receiver of payload texts (a fetched page).
using TDspInfo = std::function<void(const QString& Amsg)>;

class TSimpleClass {
public:
    TSimpleClass();
    virtual ~TSimpleClass();
    TSimpleClass(const TSimpleClass&) = delete;
    TSimpleClass& operator=(const TSimpleClass&) = delete;

    // Working storage of derived classes.
    QString url;
    QString rs;
    QString postdata; // kept for the interface; no operation reads it
    QString ErrMsg;
    IHTTPResponse temprs;
    std::unique_ptr<QObject> Flock; // a plain object; never locked
    int Findex = 0;
    std::unique_ptr<TNetHTTPClient> Fhttp;
    TProxySettings Fproxy;

    TDspMsg DspMsg() const { return FDspMsg; }
    void SetDspMsg(TDspMsg AValue) { FDspMsg = std::move(AValue); }
    TDspInfo DspInfo() const { return FDspInfo; }
    void SetDspInfo(TDspInfo AValue) { FDspInfo = std::move(AValue); }

    // Calls the receiver, if set, directly on this thread.
    void DoDspMsg(const QString& Amsg);
    void DoDspInfo(const QString& Amsg);

    // GET; never raises. flag 0: body as text for 200/203, else the status
    // text; flag 1: the raw bytes as characters U+0000-U+00FF for 200, else
    // the status text; any other flag: nothing sent, Rs empty. A failed
    // request leaves its error message in Rs.
    void HttpGet(const QString& Url, QString& Rs, int flag);
    // As above; temprs also receives the response (kept when the request fails).
    void HttpGet(const QString& Url, QString& Rs, IHTTPResponse& temprs, int flag);

    // POST built from postdata; never raises, rs is not cleared first.
    // datatype 0: form fields "n=v&..." sent URL-encoded (pieces without a name
    // or without "=" are left out), 200/201 give the body, else the status
    // text. 1: postdata as UTF-8 bytes without a Content-Type, 200/201 give the
    // body, 204 gives "204", else the status text. 2: multipart/form-data from
    // "name,value,name,value..." (a last name without a value is sent as an
    // empty field), 200/201 give the body, else the status text. Any other
    // datatype: nothing is sent and rs/temprs stay as they are. A failed
    // request leaves its error message in rs.
    void HttpPost(const QString& url, const QString& postdata, QString& rs, int datatype);
    // As above; temprs also receives the response (kept when the request fails).
    void HttpPost(const QString& url, const QString& postdata, QString& rs, IHTTPResponse& temprs,
                  int datatype);
    // The same with the method PUT.
    void Httpput(const QString& url, const QString& postdata, QString& rs, IHTTPResponse& temprs,
                 int datatype);

    // Stores the cookies of a "Cookie:"-style text ("a=1; b=2") for url, each
    // as a cookie of the whole host (Domain "." + host, Path "/"). Parts without
    // a name are skipped. A non-empty url that is not an absolute URL raises
    // Exception before anything is stored; an empty url stores nothing.
    virtual void SetCookies(const QString& Acookies, const QString& url);
    // Every stored cookie, whatever its domain, as "n1=v1;n2=v2".
    QString Cookies();
    // Value of the first stored cookie named exactly CookieName; empty if none.
    QString GetCookieValue(const QString& CookieName);
    // Hands Fproxy to the HTTP client for the following requests; an empty
    // host returns to the environment's proxy settings.
    void ChangeProxy();

    // Capture group 1 of the first match of pattern in source into Output; with
    // no match, ErrMsg := MsgText and the silent abort (EAbort) is raised.
    void CheckExist(const QString& source, const QString& pattern, QString& Output, QString& ErrMsg,
                    const QString& MsgText);

    // Text and identifier utilities (no network).
    // 0: UTC milliseconds since 1970; 1: seconds. Decimal text.
    QString GetTs(int Aflag);
    // 0: 36 characters without braces; 1: 38 with braces; 2: 32 hex digits.
    QString GetGuid(int Gtype);
    // A random pronounceable name of 5 to 15 letters, first letter capital.
    QString GetRanonName_EN();
    // Bytes A-Z to a-z, every other byte unchanged.
    QByteArray LowerCaseAnsi(const QByteArray& S);
    // "\uXXXX" escapes to UTF-16 code units; a bad escape raises EConvertError.
    QString UnicodeToChinese(const QString& inputstr);
    // "\xXX" escapes to U+0000-U+00FF; a bad escape raises EConvertError.
    QString XToChinese(const QString& inputstr);
    // Runs JsCode, then evaluates JsVar in the same scope; the value as text,
    // the empty text on any failure.
    QString RunJs(const QString& JsCode, const QString& JsVar);

private:
    void Send(const QString& AMethod, const QString& url, const QString& postdata, QString& rs,
              IHTTPResponse& temprs, int datatype);

    TDspMsg FDspMsg;
    TDspInfo FDspInfo;
    QString FCookies; // kept for the interface; never used
};
