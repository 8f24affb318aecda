/*
 * Keeps one list of cookies and builds Cookie headers from it. Cookies offered by the program,
 * sent by a server or taken from the user's sign-in are each checked by their own method, then all
 * go through Store, which replaces, appends or removes by key. CookieHeaderFor drops what has
 * expired, filters the rest by host, path, scheme and sign-in mark, and sorts them. The free
 * functions at the top hold the text rules and touch no store state. Expiry is judged by NowUtc
 * throughout, so a clock that is set governs storing and sending alike.
 */
#include "platform/CookieStore.h"

#include <QStringList>

#include <algorithm>

// Cookie rules of RFC 6265, sections 5.1 to 5.4.
namespace {

bool IsIpAddress(const QString& AHost) {
    if (AHost.contains(QLatin1Char(':')))
        return true; // IPv6 (QUrl gives it without brackets)
    const QStringList parts = AHost.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 255 || p.isEmpty())
            return false;
    }
    return true;
}

// Section 5.1.3: AHost and ADomain lowercase, ADomain without a leading dot.
bool DomainMatch(const QString& AHost, const QString& ADomain) {
    if (AHost == ADomain)
        return true;
    return !ADomain.isEmpty() && AHost.endsWith(ADomain) && AHost.size() > ADomain.size() &&
           AHost.at(AHost.size() - ADomain.size() - 1) == QLatin1Char('.') && !IsIpAddress(AHost);
}

// Section 5.1.4.
QString DefaultPath(const QString& AUriPath) {
    if (AUriPath.isEmpty() || !AUriPath.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype last = AUriPath.lastIndexOf(QLatin1Char('/'));
    // Without this case "/a" would give an empty path. Otherwise the last slash is cut off too:
    // "/a/b" and "/a/" both give "/a".
    if (last == 0)
        return QStringLiteral("/");
    return AUriPath.left(last);
}

bool PathMatch(const QString& ARequestPath, const QString& ACookiePath) {
    if (ARequestPath == ACookiePath)
        return true;
    if (!ARequestPath.startsWith(ACookiePath))
        return false;
    // Here the request path is longer than the cookie's, so the index is in range. "/foo" covers
    // "/foo/bar" but not "/foobar"; "/foo/" needs no further slash.
    return ACookiePath.endsWith(QLatin1Char('/')) || ARequestPath.at(ACookiePath.size()) == QLatin1Char('/');
}

QString RequestHost(const QUrl& AUrl) {
    // The encoded form is ASCII (ACE) for international names, the same form ReadAttributes gives
    // a Domain, so the two can be compared as text.
    return AUrl.host(QUrl::FullyEncoded).toLower();
}

QString RequestPath(const QUrl& AUrl) {
    const QString path = AUrl.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The colon (0x3A) falls between the ranges on purpose: "07:28:00" must stay one token for the
// time test, while "21-Oct-2015" splits in three.
bool IsDateDelimiter(QChar c) {
    const ushort u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Leading run of 1..AMax digits, followed by a non-digit or the end.
bool LeadingDigits(const QString& AToken, int AMin, int AMax, int& AValue, qsizetype& AEnd) {
    qsizetype i = 0;
    // isDigit also accepts digits of other scripts; the bound keeps to ASCII.
    while (i < AToken.size() && AToken.at(i).isDigit() && AToken.at(i).unicode() < 128)
        ++i;
    // A run that is too long fails rather than being cut, so "2015" is not taken for a day of 20.
    // AValue and AEnd are left alone on failure.
    if (i < AMin || i > AMax)
        return false;
    AValue = AToken.left(i).toInt();
    AEnd = i;
    return true;
}

// The cookie date algorithm of section 5.1.1.
QDateTime ParseCookieDate(const QString& AText) {
    QStringList tokens;
    QString cur;
    for (QChar c : AText) {
        if (IsDateDelimiter(c)) {
            if (!cur.isEmpty())
                tokens << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        tokens << cur;

    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    // Each token fills the first field still missing that it fits, tried as time, day, month,
    // year. In "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" and "GMT" fit nothing and are passed over,
    // and 2015 is too long for a day. The order matters for "06-Nov-94": 06 becomes the day, so 94
    // is left for the year.
    for (const QString& t : tokens) {
        if (!haveTime) {
            const QStringList hms = t.split(QLatin1Char(':'));
            if (hms.size() == 3) {
                int v[3];
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    qsizetype end = 0;
                    // Hour and minute must be digits only; the seconds may have other text after
                    // them.
                    ok = LeadingDigits(hms[i], 1, 2, v[i], end) && (i == 2 || end == hms[i].size());
                }
                if (ok) {
                    hour = v[0], minute = v[1], second = v[2];
                    haveTime = true;
                    continue;
                }
            }
        }
        int v = 0;
        qsizetype end = 0;
        if (!haveDay && LeadingDigits(t, 1, 2, v, end)) {
            day = v;
            haveDay = true;
            continue;
        }
        if (!haveMonth && t.size() >= 3) {
            const QString m = t.left(3).toLower();
            int found = 0;
            for (int i = 0; i < 12; ++i)
                if (m == QLatin1String(months[i]))
                    found = i + 1;
            if (found) {
                month = found;
                haveMonth = true;
                continue;
            }
        }
        if (!haveYear && LeadingDigits(t, 2, 4, v, end)) {
            year = v;
            haveYear = true;
            continue;
        }
    }
    // Two-digit years: 94 becomes 1994, 69 becomes 2069.
    if (haveYear && year >= 70 && year <= 99)
        year += 1900;
    else if (haveYear && year >= 0 && year <= 69)
        year += 2000;
    if (!haveTime || !haveDay || !haveMonth || !haveYear || day < 1 || day > 31 || year < 1601 || hour > 23 ||
        minute > 59 || second > 59)
        return {};
    const QDate date(year, month, day);
    // Catches days the range test lets through, such as 30 February.
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// Domain is compared with its leading dot, so a host-only "kugou.com" and a domain cookie
// ".kugou.com" are different cookies and can both be stored.
bool SameCookieKey(const TCookie& A, const TCookie& B) {
    return A.Name.compare(B.Name, Qt::CaseInsensitive) == 0 &&
           A.Domain.compare(B.Domain, Qt::CaseInsensitive) == 0 &&
           A.Path.compare(B.Path, Qt::CaseInsensitive) == 0;
}

// The attributes of a Set-Cookie value, after its name=value pair.
struct TCookieAttributes {
    QString Domain; // lowercase, in ACE form, without a leading dot; empty: none
    QString Path;   // as given
    // Stays invalid, meaning a session cookie, unless Expires or Max-Age could be read.
    QDateTime Expires;
    bool Secure = false;
    bool HttpOnly = false;
};

// Reads "; attr=value; flag" (AText: the part after the first ';'). Max-Age
// wins over Expires. Returns false when the cookie must be refused (a Domain
// that has no ACE form).
bool ReadAttributes(const QString& AText, const QDateTime& ANowUtc, TCookieAttributes& AAttrs) {
    // Makes the result independent of order: an Expires after Max-Age is skipped, one before it is
    // overwritten.
    bool haveMaxAge = false;
    for (const QString& a : AText.split(QLatin1Char(';'))) {
        const qsizetype aeq = a.indexOf(QLatin1Char('='));
        const QString name = (aeq < 0 ? a : a.left(aeq)).trimmed();
        const QString value = aeq < 0 ? QString() : a.mid(aeq + 1).trimmed();
        if (name.compare(QLatin1String("expires"), Qt::CaseInsensitive) == 0) {
            const QDateTime d = ParseCookieDate(value);
            if (d.isValid() && !haveMaxAge)
                AAttrs.Expires = d;
        } else if (name.compare(QLatin1String("max-age"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 delta = value.toLongLong(&ok);
            // toLongLong would also take "+60"; the first character must be a digit or a minus. A
            // value that fails here is ignored and the cookie kept.
            if (ok && !value.isEmpty() && (value.front().isDigit() || value.front() == QLatin1Char('-'))) {
                haveMaxAge = true;
                // Far enough for any real cookie, small enough not to overflow.
                constexpr qint64 maxDelta = 100LL * 366 * 24 * 3600;
                // Zero or less becomes 1970, which Store sees as expired; "Max-Age=0" thus deletes
                // the stored cookie.
                AAttrs.Expires = delta <= 0 ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
                                            : ANowUtc.addSecs(std::min(delta, maxDelta));
            }
        } else if (name.compare(QLatin1String("domain"), Qt::CaseInsensitive) == 0) {
            if (!value.isEmpty()) {
                const QString bare = value.startsWith(QLatin1Char('.')) ? value.mid(1) : value;
                AAttrs.Domain = QUrl::toAce(bare.toLower());
                if (AAttrs.Domain.isEmpty())
                    return false;
            }
        } else if (name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) {
            AAttrs.Path = value;
        } else if (name.compare(QLatin1String("secure"), Qt::CaseInsensitive) == 0) {
            AAttrs.Secure = true;
        } else if (name.compare(QLatin1String("httponly"), Qt::CaseInsensitive) == 0) {
            AAttrs.HttpOnly = true;
        }
    }
    return true;
}

} // namespace

bool TCookie::IsExpired(const QDateTime& ANowUtc) const {
    // A cookie is already expired at the very second of Expires.
    return Expires.isValid() && Expires <= ANowUtc;
}

bool TCookieManager::AddCookie(const TCookie& ACookie, const QUrl& AUrl) {
    const QString host = AUrl.host(QUrl::FullyEncoded);
    QString path = AUrl.path(QUrl::FullyEncoded);
    if (path.isEmpty() && !AUrl.isEmpty())
        path = QStringLiteral("/");
    // Plain text tests at this point; DomainMatch and PathMatch decide later, in CookieHeaderFor,
    // where the cookie is really sent.
    if (!(QLatin1Char('.') + host).endsWith(ACookie.Domain, Qt::CaseInsensitive) ||
        !path.startsWith(ACookie.Path))
        return false;
    return Store(ACookie, NowUtc());
}

bool TCookieManager::AddServerCookie(const QString& ASetCookie, const QUrl& AUrl) {
    const QString host = RequestHost(AUrl);
    if (host.isEmpty())
        return false;

    const qsizetype semi = ASetCookie.indexOf(QLatin1Char(';'));
    const QString pair = semi < 0 ? ASetCookie : ASetCookie.left(semi);
    // Splits at the first "=", so "a=b=c" is name "a" with value "b=c".
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    TCookie c;
    c.Name = pair.left(eq).trimmed();
    c.Value = pair.mid(eq + 1).trimmed();
    if (c.Name.isEmpty())
        return false;

    // One reading of the clock serves both Max-Age and Store, so the two can't disagree.
    const QDateTime now = NowUtc();
    TCookieAttributes attrs;
    if (semi >= 0 && !ReadAttributes(ASetCookie.mid(semi + 1), now, attrs))
        return false;
    c.Expires = attrs.Expires;
    c.Secure = attrs.Secure;
    c.HttpOnly = attrs.HttpOnly;

    if (!attrs.Domain.isEmpty()) {
        if (!DomainMatch(host, attrs.Domain))
            return false;
        c.Domain = QLatin1Char('.') + attrs.Domain;
        c.HostOnly = false;
    } else {
        c.Domain = host;
        c.HostOnly = true;
    }
    // A Path that is missing or has no leading slash falls back to the folder of the request's
    // path.
    c.Path = attrs.Path.startsWith(QLatin1Char('/')) ? attrs.Path : DefaultPath(AUrl.path(QUrl::FullyEncoded));
    // A secure cookie may only be set by a secure origin.
    if (c.Secure && AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    return Store(c, now);
}

QDateTime TCookieManager::NowUtc() const {
    return FClock ? FClock() : QDateTime::currentDateTimeUtc();
}

bool TCookieManager::Store(const TCookie& ACookie, const QDateTime& ANowUtc) {
    const bool expired = ACookie.IsExpired(ANowUtc);
    // At most one cookie can match, since cookies enter the list only through here.
    for (qsizetype i = 0; i < FCookies.size(); ++i) {
        if (SameCookieKey(FCookies[i], ACookie)) {
            if (expired) {
                FCookies.removeAt(i);
            } else {
                // Read before the assignment overwrites it; otherwise a server renewing a sign-in
                // cookie would clear the mark and the cookie would go out on requests without
                // AWithSignIn.
                const bool signIn = FCookies[i].SignIn;
                FCookies[i] = ACookie;
                FCookies[i].SignIn = FCookies[i].SignIn || signIn;
            }
            return !expired;
        }
    }
    if (!expired)
        FCookies.append(ACookie);
    return !expired;
}

bool TCookieManager::AddSignInCookie(const TCookie& ACookie) {
    // There is no URL to check against, so Domain and Path must be usable by themselves: a path
    // without a leading slash would never match a request.
    if (ACookie.Domain.isEmpty() || ACookie.Domain == QLatin1String(".") || !ACookie.Path.startsWith(QLatin1Char('/')))
        return false;
    TCookie c = ACookie;
    c.SignIn = true;
    return Store(c, NowUtc());
}

QString TCookieManager::CookieHeaderFor(const QUrl& AUrl, bool AWithSignIn) {
    DeleteExpired();
    const QString host = RequestHost(AUrl);
    const QString path = RequestPath(AUrl);
    const bool secure = AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // Points into FCookies, so the list must not change until the header is joined; expired
    // cookies are dropped before this for that reason too.
    QList<const TCookie*> matching;
    for (const TCookie& c : FCookies) {
        const QString domain = c.Domain.toLower();
        // A host-only cookie needs the very same host; a domain cookie loses its dot first, as
        // DomainMatch expects.
        const bool domainOk =
            c.HostOnly ? host == domain
                       : DomainMatch(host, domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain);
        if ((c.SignIn && !AWithSignIn) || !domainOk || !PathMatch(path, c.Path) || (c.Secure && !secure))
            continue;
        matching.append(&c);
    }
    // Longer paths first; otherwise in the order the cookies were added.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const TCookie* a, const TCookie* b) { return a->Path.size() > b->Path.size(); });
    QStringList parts;
    for (const TCookie* c : matching)
        parts << c->Name + QLatin1Char('=') + c->Value;
    return parts.join(QLatin1String("; "));
}

QList<TCookie> TCookieManager::Cookies() {
    DeleteExpired();
    return FCookies;
}

void TCookieManager::DeleteExpired() {
    // Read once, so the whole sweep uses the same moment. Session cookies stay, having no valid
    // Expires.
    const QDateTime now = NowUtc();
    FCookies.removeIf([&now](const TCookie& c) { return c.IsExpired(now); });
}
