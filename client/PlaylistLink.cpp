/*
 * Turns a pasted text into a playlist reference by trying a bare share code, then the first link,
 * then a collection id written in the text itself. A link is searched for a collection id on any
 * host, and read by its form only on the service's hosts. Those hosts are gathered from the
 * addresses the sources ask at, so a configured address counts as the service's too.
 */
#include "client/PlaylistLink.h"

#include "client/ListSource.h"
#include "client/PlaySource.h"
#include "client/ServiceConfig.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A collection id as the service writes it: collection_3_<uid>_<n>_0.
const QRegularExpression& CollectionId() {
    static const QRegularExpression id(QStringLiteral("^collection_[0-9]{1,4}_[0-9]{1,20}_[0-9]{1,20}_[0-9]{1,4}$"));
    return id;
}

QString QueryValue(const QUrl& AUrl, const QString& AName) {
    // The query stays encoded until it is split, so an encoded "&" or "=" inside a value cannot
    // break it into further parameters.
    const QUrlQuery query(AUrl.query(QUrl::FullyEncoded));
    return query.queryItemValue(AName, QUrl::FullyDecoded).trimmed();
}

// The reference a link on the service's hosts gives by its form.
TPlaylistRef ServiceLinkRef(const QString& ALink) {
    using K = TPlaylistRef::TKind;
    const QUrl url(ALink);
    // The forms are tried in a fixed order: a link with both a valid global_specialid and a chain
    // code is a Collection.
    const QString collection = QueryValue(url, QStringLiteral("global_specialid"));
    if (CollectionId().match(collection).hasMatch())
        return {K::Collection, collection, ALink};
    static const QRegularExpression chainCode(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    const QString chain = QueryValue(url, QStringLiteral("chain"));
    if (url.path().endsWith(QLatin1String("/zlist.html")) && chainCode.match(chain).hasMatch())
        return {K::Chain, chain, ALink};
    // Leading zeros are dropped and the number must be above zero: "00123.html" gives the id 123,
    // while "0.html" does not match and stays a Page.
    static const QRegularExpression special(QStringLiteral("^/yy/special/single/0*([1-9][0-9]{0,11})\\.html$"));
    const QRegularExpressionMatch m = special.match(url.path());
    if (m.hasMatch())
        return {K::Special, m.captured(1), ALink};
    return {K::Page, QString(), ALink};
}

} // namespace

QStringList ServiceHosts(const TServiceConfig& AService) {
    QStringList hosts{QStringLiteral("kugou.com")};
    QStringList bases;
    for (const TPlaySource& source : DefaultPlaySources())
        bases.append(SourceAddress(AService, source));
    for (const TListSource& source : DefaultListSources())
        bases.append(ListSourceAddress(AService, source));
    bases << AService.ShortLinkBase;
    for (const QString& base : bases) {
        // A base without a host is skipped. Lower case here is what lets IsServiceHost compare
        // exactly after lowering its own argument.
        const QString host = QUrl(base).host().toLower();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    }
    return hosts;
}

bool IsServiceHost(const QString& AHost, const QStringList& AServiceHosts) {
    const QString host = AHost.toLower();
    // The dot in front of the suffix keeps a host that merely ends in the same letters from
    // matching.
    return host == QLatin1String("kugou.com") || host.endsWith(QLatin1String(".kugou.com")) ||
           AServiceHosts.contains(host);
}

QString PlaylistIdOf(const QString& AUrl) {
    return QueryValue(QUrl(AUrl), QStringLiteral("global_collection_id"));
}

QString FindShareLink(const QString& AText) {
    // A link ends at a blank, a quote or bracket, or the punctuation a share
    // message puts after it (Chinese full stops, commas, closing brackets).
    static const QRegularExpression link(
        QStringLiteral("https?://[^\\s<>\"'，。！？、；：（）【】《》「」『』]+"), QRegularExpression::CaseInsensitiveOption);
    // Without a match captured(0) is empty, so the loop is skipped and the empty text is returned.
    // Otherwise closing marks go one by one: a link followed by ")." loses both characters.
    QString found = link.match(AText).captured(0);
    while (!found.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(found.back()))
        found.chop(1);
    return found;
}

TPlaylistRef PlaylistRefOf(const QString& AText, const QStringList& AServiceHosts, const QString& AShortLinkBase) {
    using K = TPlaylistRef::TKind;
    const QString text = AText.trimmed();
    static const QRegularExpression bareCode(QStringLiteral("^[A-Za-z0-9]{8,16}$"));
    // The code must be the whole trimmed text; 8 to 16 letters or digits among other words are not
    // taken for one.
    if (bareCode.match(text).hasMatch()) {
        QString base = AShortLinkBase;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return {K::Page, QString(), base + QLatin1Char('/') + text};
    }
    const QString link = FindShareLink(text);
    TPlaylistRef ref;
    if (!link.isEmpty()) {
        const QString id = PlaylistIdOf(link);
        if (!id.isEmpty())
            ref = {K::Collection, id, link};
        else if (IsServiceHost(QUrl(link).host(), AServiceHosts))
            ref = ServiceLinkRef(link);
        else
            ref = {K::Page, QString(), link};
    }
    // A share's own data names its collection as specialId (its numeric
    // special id then being 0): it stands for a link that names no id.
    if (ref.Kind == K::None || ref.Kind == K::Page) {
        // The optional backslashes and quotes let the id be found in plain text, in JSON and in
        // JSON escaped inside a string. "global_specialid" does not match, as an underscore before
        // the name leaves no word boundary.
        static const QRegularExpression specialId(
            QStringLiteral("\\bspecialId\\\\?\"?\\s*[:=]\\s*\\\\?\"?(collection_[0-9]+_[0-9]+_[0-9]+_[0-9]+)"),
            QRegularExpression::CaseInsensitiveOption);
        const QString id = specialId.match(text).captured(1);
        // The search sets no limit on digits, so the id must pass CollectionId too. The link found
        // before, if any, stays as the page.
        if (CollectionId().match(id).hasMatch())
            ref = {K::Collection, id, ref.Page};
    }
    return ref;
}
