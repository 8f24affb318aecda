/*
 * Checks a proxy given as a host or as a URL, and builds the settings from its parts.
 * ParseProxyUrl ends in CheckProxyHost, so both ways of giving a host obey the same rules; a
 * refusal returns false with a message for the user in AError.
 */
#include "client/ProxyChoice.h"

#include <QRegularExpression>
#include <QUrl>

bool CheckProxyHost(const QString& AHost, QString& AError) {
    const QString host = AHost.trimmed();
    if (host.isEmpty()) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理主机为空"));
        return false;
    }
    // An IPv6 address (QUrl checks it); anything else with a colon holds a port.
    if (host.contains(QLatin1Char(':'))) {
        // QUrl judges the address: "::1" comes back from host() unchanged and passes. A name with
        // a port fails here and then at the label pattern, which has no colon.
        QUrl url(QStringLiteral("http://localhost"));
        url.setHost(host, QUrl::StrictMode);
        if (url.isValid() && url.host() == host.toLower())
            return true;
    }
    // A name or an IPv4 address: its ASCII form is labels of letters, digits
    // and hyphens.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    // A name in another script is checked in its ASCII form, which is empty when it cannot be
    // converted. Each label holds at most 63 characters (1 + 61 + 1).
    const QString ace = QString::fromLatin1(QUrl::toAce(host));
    if (ace.isEmpty() || ace.size() > 253 || !label.match(ace).hasMatch()) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理主机“%1”不是有效的主机名或 IP 地址，请只填写主机名（不带 http:// 和端口）")).arg(host);
        return false;
    }
    return true;
}

bool ParseProxyUrl(const QString& AText, QString& AHost, int& APort, QString& AError) {
    const QString text = AText.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // "proxy:8080" is refused here: "proxy" is read as the scheme, which leaves no host.
    if (!url.isValid() || url.host().isEmpty()) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理地址“%1”无效，请写成 http://主机:端口")).arg(text);
        return false;
    }
    if (url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "只支持 HTTP 代理，请写成 http://主机:端口"));
        return false;
    }
    if (!url.userInfo().isEmpty()) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理地址里不能带用户名或密码：用户名请用 --proxy-user 给出，"
                                                                 "密码请放在环境变量 TIVREL_PROXY_PASSWORD 中"));
        return false;
    }
    // port() is -1 when the URL names none; no default port is assumed.
    if (url.port() <= 0) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理地址缺少端口，请写成 http://主机:端口"));
        return false;
    }
    if ((!url.path().isEmpty() && url.path() != QStringLiteral("/")) || url.hasQuery() || url.hasFragment()) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "代理地址只能有主机和端口，请写成 http://主机:端口"));
        return false;
    }
    // Both results are set before the last check, so they count only when true is returned.
    AHost = url.host();
    APort = url.port();
    return CheckProxyHost(AHost, AError);
}

TProxySettings HttpProxy(const QString& AHost, int APort, const QString& AUser, const QString& APassword) {
    TProxySettings proxy;
    proxy.Host = AHost.trimmed();
    if (proxy.Host.isEmpty())
        return proxy;
    proxy.Scheme = QStringLiteral("http");
    proxy.Port = APort;
    proxy.UserName = AUser.trimmed();
    // A password is kept only together with a user name, and unlike the name it is not trimmed.
    proxy.Password = proxy.UserName.isEmpty() ? QString() : APassword;
    return proxy;
}
