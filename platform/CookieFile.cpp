#include "platform/CookieFile.h"

#include <QDateTime>

namespace {

const QString KHttpOnlyPrefix = QStringLiteral("#HttpOnly_");

// What a cookie's name or value may hold so that it stays one cookie of one
// header line: no control character (a line break would start a header of its
// own), no ";" (it would start another cookie); a name has no blank or "=".
bool IsCookieText(const QString& AText, bool AName) {
    for (const QChar c : AText) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c == QLatin1Char(';'))
            return false;
        if (AName && (c == QLatin1Char('=') || c == QLatin1Char(' ')))
            return false;
    }
    return true;
}

bool ReadFlag(const QString& AField, bool& AValue) {
    if (AField.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        AValue = true;
    else if (AField.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        AValue = false;
    else
        return false;
    return true;
}

// One cookie line; the reason it does not read, or empty.
QString ReadLine(QString ALine, TCookie& ACookie) {
    if (ALine.startsWith(KHttpOnlyPrefix)) {
        ACookie.HttpOnly = true;
        ALine.remove(0, KHttpOnlyPrefix.size());
    }
    const QStringList fields = ALine.split(QLatin1Char('\t'));
    if (fields.size() != 7)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "应有 7 个以 Tab 分隔的字段，实有 %1 个")).arg(fields.size());
    const QString domain = fields[0].trimmed().toLower();
    if (domain.isEmpty() || domain == QLatin1String("."))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有域名"));
    bool subdomains = false;
    if (!ReadFlag(fields[1], subdomains))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "第 2 个字段应为 TRUE 或 FALSE"));
    if (!fields[2].startsWith(QLatin1Char('/')))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "路径应以 / 开头"));
    if (!ReadFlag(fields[3], ACookie.Secure))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "第 4 个字段应为 TRUE 或 FALSE"));
    bool number = false;
    const qint64 expiry = fields[4].trimmed().toLongLong(&number);
    if (!number || expiry < 0)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "过期时间应为数字"));
    if (fields[5].isEmpty() || !IsCookieText(fields[5], true))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 名称无效"));
    if (!IsCookieText(fields[6], false))
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 的值含有不允许的字符"));
    const QString host = domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
    // A leading dot is the older writers' mark of a domain cookie.
    ACookie.HostOnly = !subdomains && !domain.startsWith(QLatin1Char('.'));
    ACookie.Domain = ACookie.HostOnly ? host : QLatin1Char('.') + host;
    ACookie.Path = fields[2];
    if (expiry > 0)
        ACookie.Expires = QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC);
    ACookie.Name = fields[5];
    ACookie.Value = fields[6];
    return QString();
}

} // namespace

QString TCookiesRead::IgnoredNote() const {
    return Ignored > 0 ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "已忽略 %1 个其他网站的 Cookie")).arg(Ignored) : QString();
}

bool IsServiceCookieDomain(const QString& ADomain, const QStringList& AServiceHosts) {
    QString host = ADomain.trimmed().toLower();
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    if (host == QLatin1String("kugou.com") || host.endsWith(QLatin1String(".kugou.com")))
        return true;
    for (const QString& service : AServiceHosts)
        if (!service.isEmpty() && host == service.toLower())
            return true;
    return false;
}

TCookiesRead ReadCookiesFile(const QString& AText, const QStringList& AServiceHosts) {
    TCookiesRead read;
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || (line.startsWith(QLatin1Char('#')) && !line.startsWith(KHttpOnlyPrefix)))
            continue;
        TCookie cookie;
        const QString why = ReadLine(line, cookie);
        if (!why.isEmpty()) {
            read.Cookies.clear();
            read.Ignored = 0;
            read.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 文件第 %1 行无法读取（%2），文件中的 Cookie 都没有使用：请从浏览器重新导出"))
                             .arg(QString::number(i + 1), why);
            return read;
        }
        if (IsServiceCookieDomain(cookie.Domain, AServiceHosts))
            read.Cookies.append(cookie);
        else
            ++read.Ignored;
    }
    if (read.Cookies.isEmpty() && read.Error.isEmpty())
        read.Error = read.Ignored > 0
                         ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 文件中没有酷狗的 Cookie（%1）：请在登录酷狗的浏览器中导出")).arg(read.IgnoredNote())
                         : QStringLiteral(QT_TRANSLATE_NOOP("Message", "Cookie 文件中没有 Cookie：请在登录酷狗的浏览器中导出"));
    return read;
}

TCookiesRead ReadCookieHeader(const QString& AText) {
    TCookiesRead read;
    QString text = AText.trimmed();
    if (text.startsWith(QLatin1String("Cookie:"), Qt::CaseInsensitive))
        text = text.mid(7);
    const QStringList pieces = text.split(QLatin1Char(';'));
    for (int i = 0; i < pieces.size(); ++i) {
        const QString piece = pieces[i].trimmed();
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        TCookie cookie;
        cookie.Name = eq < 0 ? QString() : piece.left(eq).trimmed();
        cookie.Value = eq < 0 ? QString() : piece.mid(eq + 1).trimmed();
        if (cookie.Name.isEmpty() || !IsCookieText(cookie.Name, true) || !IsCookieText(cookie.Value, false)) {
            read.Cookies.clear();
            read.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "粘贴的 Cookie 第 %1 项无法读取（应为 名称=值，以分号分隔）：请重新复制请求的 Cookie 头"))
                             .arg(i + 1);
            return read;
        }
        cookie.Path = QStringLiteral("/");
        read.Cookies.append(cookie);
    }
    if (read.Cookies.isEmpty())
        read.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "粘贴的内容中没有 Cookie：请复制酷狗请求的 Cookie 头"));
    return read;
}

TCookiesRead ReadCookiesText(const QString& AText, const QStringList& AServiceHosts) {
    const QString text = AText.trimmed();
    const bool header = text.startsWith(QLatin1String("Cookie:"), Qt::CaseInsensitive) ||
                        (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\t')));
    return header ? ReadCookieHeader(text) : ReadCookiesFile(AText, AServiceHosts);
}

QString CookiesText(const QList<TCookie>& ACookies) {
    QStringList header;
    QString file;
    for (const TCookie& c : ACookies) {
        if (c.Domain.isEmpty()) {
            header << c.Name + QLatin1Char('=') + c.Value;
            continue;
        }
        const auto tf = [](bool AOn) { return AOn ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
        file += (c.HttpOnly ? KHttpOnlyPrefix : QString()) + c.Domain + QLatin1Char('\t') + tf(!c.HostOnly) +
                QLatin1Char('\t') + c.Path + QLatin1Char('\t') + tf(c.Secure) + QLatin1Char('\t') +
                QString::number(c.Expires.isValid() ? c.Expires.toSecsSinceEpoch() : 0) + QLatin1Char('\t') + c.Name +
                QLatin1Char('\t') + c.Value + QLatin1Char('\n');
    }
    if (!header.isEmpty())
        return QStringLiteral("Cookie: ") + header.join(QStringLiteral("; "));
    return file;
}
