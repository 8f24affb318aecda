#include "net/uSimpleClass.h"

#include <QObject>
#include <QRegularExpression>

#include <exception>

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
    Flock.reset();
    Fhttp.reset();
}

void TSimpleClass::DoDspMsg(const QString& Amsg) {
    if (FDspMsg)
        FDspMsg(Amsg);
}

void TSimpleClass::DoDspInfo(const QString& Amsg) {
    if (FDspInfo)
        FDspInfo(Amsg);
}

void TSimpleClass::HttpGet(const QString& Url, QString& Rs, int flag) {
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
    if (!re.isValid())
        throw Exception(QStringLiteral("Invalid regular expression at offset %1: %2")
                            .arg(re.patternErrorOffset())
                            .arg(re.errorString()));
    const QRegularExpressionMatch m = re.match(source);
    if (!m.hasMatch()) {
        ErrMsg = MsgText;
        throw EAbort();
    }
    if (re.captureCount() < 1)
        throw Exception(QStringLiteral("The regular expression has no group 1: %1").arg(pattern));
    Output = m.captured(1);
}
