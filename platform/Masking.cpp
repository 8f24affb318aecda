#include "platform/Masking.h"

#include <QUrlQuery>

QString MaskedUrl(const QUrl& AUrl, bool AIdentifiers) {
    static const char* const secretWords[] = {"token", "sign", "key",    "auth",  "session",
                                              "cookie", "secret", "pass", "ticket"};
    static const char* const identifiers[] = {"mid", "dfid", "userid", "uid"};
    QUrl url = AUrl;
    url.setUserInfo(QString());
    if (url.hasQuery()) {
        QUrlQuery query(url.query(QUrl::FullyEncoded));
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        for (auto& item : items) {
            QString name = item.first.toLower();
            for (const char* word : secretWords)
                if (name.contains(QLatin1String(word)))
                    item.second = QStringLiteral("***");
            if (!AIdentifiers)
                continue;
            if (name.startsWith(QLatin1String("kg_")))
                name.remove(0, 3);
            for (const char* word : identifiers)
                if (name == QLatin1String(word))
                    item.second = QStringLiteral("***");
        }
        query.setQueryItems(items);
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url.toString(QUrl::FullyEncoded);
}

TNetHeaders MaskedHeaders(const TNetHeaders& AHeaders) {
    TNetHeaders out = AHeaders;
    for (TNetHeader& h : out)
        if (h.first.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
            h.first.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0)
            h.second = QStringLiteral("***");
    return out;
}
