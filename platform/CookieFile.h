#pragma once
// The user's own sign-in as a browser has it: a cookies file in the Netscape
// format that browsers' export extensions write, or a "Cookie:" header copied
// from a request. Read into cookies of the music service only; nothing here
// ever puts a cookie's value into a message.
#include "platform/CookieStore.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TCookiesRead {
    // A header's cookies have no domain (Domain empty): they belong to every
    // host of the service.
    QList<TCookie> Cookies;
    // Cookies of other sites, left out.
    int Ignored = 0;
    // Why nothing was taken; empty when the text was read.
    QString Error;

    bool Ok() const { return Error.isEmpty(); }
    // "已忽略 <n> 个其他网站的 Cookie", or empty when none was left out.
    QString IgnoredNote() const;
};

// Whether a cookie domain (with or without its leading dot) is the service's:
// kugou.com, one of its subdomains or one of AServiceHosts.
bool IsServiceCookieDomain(const QString& ADomain, const QStringList& AServiceHosts);

// A cookies file: one cookie a line in seven tab-separated fields (domain,
// subdomains TRUE/FALSE, path, secure TRUE/FALSE, expiry in seconds since 1970
// with 0 for a session cookie, name, value); a "#HttpOnly_" domain marks an
// HttpOnly cookie, other lines beginning with "#" and blank lines are
// comments. Cookies of other domains than the service's are counted in
// Ignored. A line that does not read is named by its number and nothing of
// the file is taken.
TCookiesRead ReadCookiesFile(const QString& AText, const QStringList& AServiceHosts);

// A "Cookie:" header as copied, with or without its name: "a=1; b=2". Taken
// as it is, each cookie for every host of the service.
TCookiesRead ReadCookieHeader(const QString& AText);

// Either of the two, told apart by their look: a text that begins with
// "Cookie:", or one line without tabs, is a header.
TCookiesRead ReadCookiesText(const QString& AText, const QStringList& AServiceHosts);

// The cookies as text one of the readers above reads back the same: a
// header's as a header, others as a cookies file.
QString CookiesText(const QList<TCookie>& ACookies);
