/*
 * Lays the settings file's section over a base configuration and reports where each address came
 * from. ServiceOfSettings goes through the play sources, the list sources and the short-link key,
 * checks each stored value with ReadAddress, and records one entry per key whether or not the file
 * supplied it. ServiceText and ServiceProblems work from those entries alone, so they need the
 * list filled by the call whose configuration is in use.
 */
#include "app/ServiceSettings.h"

#include "app/Translation.h"

#include "client/ListSource.h"
#include "client/PlaySource.h"
#include "platform/IniFile.h"

#include <QUrl>

namespace {

// Shares the section with the source ids, so no source may have this id.
const QString KShortLinkKey = QStringLiteral("short-link");

// An address of the service as the settings file may name it: http or https,
// a host and perhaps a port, nothing else (no login, path, query or
// fragment: the requests add their own). The address without a closing
// slash, or empty with the reason in AWhy.
QString ReadAddress(const QString& AText, QString& AWhy) {
    QString text = AText.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is tested first, so a bare host name, which has no scheme, is answered with the
    // expected form.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        AWhy = QStringLiteral(QT_TRANSLATE_NOOP("Message", "应写成 https://主机 或 http://主机:端口"));
    else if (url.host().isEmpty())
        AWhy = QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有主机名"));
    else if (!url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        AWhy = QStringLiteral(QT_TRANSLATE_NOOP("Message", "只能写协议、主机和端口"));
    else
        return url.toString(QUrl::FullyEncoded);
    // An empty result comes with AWhy set; on success AWhy is left untouched.
    return QString();
}

} // namespace

QString ServiceSection() {
    return QStringLiteral("服务");
}

// Keep this order in step with the calls of take in ServiceOfSettings, which fixes the order of
// the entries.
QStringList ServiceKeys() {
    QStringList keys;
    for (const TPlaySource& source : DefaultPlaySources())
        keys << source.Id;
    for (const TListSource& source : DefaultListSources())
        keys << source.Id;
    return keys << KShortLinkKey;
}

TServiceConfig ServiceOfSettings(const TIniFile& AIni, const TServiceConfig& ABase, QList<TServiceEntry>* AEntries) {
    TServiceConfig service = ABase;
    QList<TServiceEntry> entries;
    // Each address: the file's when it names a usable one, else ABase's.
    const auto take = [&](const QString& AKey, const QString& ABuiltIn, const std::function<void(const QString&)>& ASet) {
        // Starts as the built-in value without a problem. A missing or blank setting leaves it so;
        // a rejected one fills only Problem, and Value stays the address in force.
        TServiceEntry entry{AKey, ABuiltIn, false, QString()};
        const QString stored = AIni.ReadString(ServiceSection(), AKey, QString());
        if (!stored.trimmed().isEmpty()) {
            const QString address = ReadAddress(stored, entry.Problem);
            if (!address.isEmpty()) {
                entry.Value = address;
                entry.FromSettings = true;
                ASet(address);
            }
        }
        entries << entry;
    };
    // The setter holds source by reference, which is fine only because take calls it before the
    // loop moves on.
    for (const TPlaySource& source : DefaultPlaySources())
        take(source.Id, SourceAddress(ABase, source),
             [&service, &source](const QString& AValue) { service.Addresses[source.Id] = AValue; });
    for (const TListSource& source : DefaultListSources())
        take(source.Id, ListSourceAddress(ABase, source),
             [&service, &source](const QString& AValue) { service.Addresses[source.Id] = AValue; });
    take(KShortLinkKey, ABase.ShortLinkBase, [&service](const QString& AValue) { service.ShortLinkBase = AValue; });
    if (AEntries)
        *AEntries = entries;
    return service;
}

QString ServiceText(const QList<TServiceEntry>& AEntries) {
    QString text;
    for (const TServiceEntry& e : AEntries) {
        // The values go into one arg call, so a "%2" inside a value is not taken for a
        // placeholder.
        text += (e.FromSettings ? Tr("CommandLine", "%1 = %2（设置文件“%3”一节）").arg(e.Key, e.Value, ServiceSection())
                 : e.Problem.isEmpty()
                     ? Tr("CommandLine", "%1 = %2（内置值）").arg(e.Key, e.Value)
                     : Tr("CommandLine", "%1 = %2（内置值；设置文件中的值无效：%3）").arg(e.Key, e.Value, TrMessage(e.Problem))) +
                QLatin1Char('\n');
    }
    return text;
}

QStringList ServiceProblems(const QList<TServiceEntry>& AEntries) {
    QStringList lines;
    // Unlike ServiceText, this leaves the line and the reason within it untranslated.
    for (const TServiceEntry& e : AEntries)
        if (!e.Problem.isEmpty())
            lines << QStringLiteral(QT_TRANSLATE_NOOP("Message", "设置文件“%1”一节的 %2 无效（%3），使用内置地址 %4"))
                         .arg(ServiceSection(), e.Key, e.Problem, e.Value);
    return lines;
}
