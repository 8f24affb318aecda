// The cookie store: Set-Cookie lines stored for a URL, then the Cookie header
// for other URLs. Input lines: the first is the URL the cookies come from; a
// line starting with '>' is a URL to ask the Cookie header for; a line starting
// with '@' changes the URL cookies come from; any other line is a Set-Cookie
// value.
#include "fuzz/FuzzSupport.h"

#include "platform/NetHttpClient.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QList<QByteArray> lines = FuzzBytes(AData, ASize).split('\n');
    if (lines.size() < 2)
        return 0;
    TCookieManager store;
    QUrl origin(QString::fromUtf8(lines[0]));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line.startsWith(QLatin1Char('>'))) {
            const QString header = store.CookieHeaderFor(QUrl(line.mid(1)));
            // Only stored cookies are ever sent.
            if (store.Cookies().isEmpty())
                FUZZ_CHECK(header.isEmpty());
        } else if (line.startsWith(QLatin1Char('@'))) {
            origin = QUrl(line.mid(1));
        } else {
            const qsizetype before = store.Cookies().size();
            const bool stored = store.AddServerCookie(line, origin);
            const QList<TCookie> after = store.Cookies();
            // A cookie adds at most one entry; a stored one is in the store
            // under its name, with a domain.
            FUZZ_CHECK(after.size() <= before + 1);
            if (stored) {
                const QString name =
                    line.left(line.indexOf(QLatin1Char(';'))).section(QLatin1Char('='), 0, 0).trimmed();
                bool found = false;
                for (const TCookie& c : after)
                    found = found || (c.Name == name && !c.Domain.isEmpty());
                FUZZ_CHECK(found);
            }
        }
    }
    return 0;
}
