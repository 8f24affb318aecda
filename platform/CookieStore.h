#pragma once
// The cookie store of one HTTP client (RFC 6265): cookies offered by the
// program and those a server sets, and the Cookie header for a request.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

struct TCookie {
    QString Name;
    QString Value;
    QDateTime Expires; // invalid: lasts as long as the session
    // "." + domain for a domain cookie; the bare host for a host-only cookie.
    QString Domain;
    QString Path;
    bool Secure = false;
    bool HttpOnly = false;
    bool HostOnly = false;
    // The user's own sign-in: sent only on the requests its client marks as
    // the service's own (TNetHTTPClient::SetSignInSent), never just because
    // the domain matches. A server's cookie that replaces it stays so marked.
    bool SignIn = false;

    bool IsExpired(const QDateTime& ANowUtc) const;
};

// The cookie store of one client, in the order cookies were first added. A
// cookie replaces, at its place, a stored one with the same name, domain and
// path (each compared without regard to letter case). Not thread-safe: it
// belongs to its client's thread.
class TCookieManager {
public:
    // Offers a cookie for AUrl. Accepted when "." + the URL's host ends with
    // the cookie's Domain and the URL's path begins with its Path; an expired
    // cookie only removes the one it would replace. Returns whether accepted.
    bool AddCookie(const TCookie& ACookie, const QUrl& AUrl);
    // Stores the cookie of one "Set-Cookie" header value received from AUrl
    // (RFC 6265: Domain, Path, Expires, Max-Age, Secure, HttpOnly). Returns
    // whether it was stored.
    bool AddServerCookie(const QString& ASetCookie, const QUrl& AUrl);
    // "Cookie" header value for a request to AUrl (RFC 6265 domain, path,
    // secure and expiry rules); empty when no cookie applies.
    // The user's sign-in cookies go with it only when AWithSignIn.
    QString CookieHeaderFor(const QUrl& AUrl, bool AWithSignIn = false);
    // Stores a cookie of the user's own sign-in (marked SignIn) as it is,
    // for its own Domain and Path; false when it has none or is expired.
    bool AddSignInCookie(const TCookie& ACookie);
    // Every cookie, after dropping the expired ones.
    QList<TCookie> Cookies();
    void DeleteExpired();
    void Clear() { FCookies.clear(); }

    // The time cookies expire by: the system's UTC time unless set (tests
    // set a clock of their own; an empty one restores the system's).
    using TClock = std::function<QDateTime()>;
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

private:
    // Replaces the stored cookie with the same key at its place, or appends;
    // an expired cookie only removes the one it would replace. Returns whether
    // the cookie is now stored.
    bool Store(const TCookie& ACookie, const QDateTime& ANowUtc);
    QDateTime NowUtc() const;

    QList<TCookie> FCookies;
    TClock FClock;
};
