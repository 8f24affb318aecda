#include "platform/NetHttpClient.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QHash>
#include <QStringDecoder>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

namespace {

constexpr int MaxRedirects = 5;

// ---------------------------------------------------------------------------
// Process-wide state: extra trusted CAs, the abort switch and the running
// transfers that the switch has to wake.

std::mutex GCaLock;
QByteArray GExtraCaPem; // the added CA files, one after the other
QByteArray GCaBundle;   // system bundle + extra CAs, built on first use
bool GCaBundleReady = false;
X509_STORE* GCaStore = nullptr; // parsed system bundle + extra CAs, shared by every connection

std::atomic<bool> GAbort{false};
std::mutex GActiveLock;
std::set<CURLM*> GActive;

// Parsing the CA bundle costs tens of milliseconds, and libcurl keeps a parsed
// store only per multi handle, i.e. per client. With OpenSSL underneath, one
// parsed store is built per process and handed to every TLS context instead.
bool SharedCaStoreSupported() {
    static const bool supported = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0;
    }();
    return supported;
}

// The trust libcurl would set up itself: its built-in bundle file and folder,
// plus every added CA file. Returns a new reference (nullptr if none could be
// built). Caller holds GCaLock.
X509_STORE* BuildCaStore(CURL* AEasy) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    char* file = nullptr;
    if (curl_easy_getinfo(AEasy, CURLINFO_CAINFO, &file) == CURLE_OK && file && *file)
        X509_STORE_load_locations(store, file, nullptr);
    char* dir = nullptr;
    if (curl_easy_getinfo(AEasy, CURLINFO_CAPATH, &dir) == CURLE_OK && dir && *dir) {
        // Looked up by hash on demand, as libcurl does with its CA folder.
        if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
            X509_LOOKUP_add_dir(lookup, dir, X509_FILETYPE_PEM);
    }
    if (!GExtraCaPem.isEmpty()) {
        BIO* bio = BIO_new_mem_buf(GExtraCaPem.constData(), static_cast<int>(GExtraCaPem.size()));
        if (bio) {
            while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert); // a duplicate is harmless
                X509_free(cert);
            }
            BIO_free(bio);
        }
    }
    // The flags libcurl puts on its own store.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    // The end of the PEM data and any unreadable file leave errors queued on
    // this thread; libcurl reads that queue for its own error texts.
    ERR_clear_error();
    return store;
}

// A reference to the shared store, built on first use and after a CA file
// was added.
X509_STORE* SharedCaStore(CURL* AEasy) {
    std::lock_guard<std::mutex> lock(GCaLock);
    if (!GCaStore)
        GCaStore = BuildCaStore(AEasy);
    if (!GCaStore || X509_STORE_up_ref(GCaStore) != 1)
        return nullptr;
    return GCaStore;
}

CURLcode OnSslContext(CURL*, void* ASslCtx, void* AStore) {
    if (!AStore)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ASslCtx),
                            static_cast<X509_STORE*>(AStore)); // takes a reference
    return CURLE_OK;
}

// Without OpenSSL underneath: a PEM bundle that libcurl parses per client.
QByteArray CaBundleFor(CURL* AEasy) {
    std::lock_guard<std::mutex> lock(GCaLock);
    if (GExtraCaPem.isEmpty())
        return {};
    if (!GCaBundleReady) {
        // libcurl's own bundle path: keep trusting the system store, since a
        // CA blob replaces the bundle file (the CA folder still applies).
        QByteArray bundle;
        char* path = nullptr;
        if (curl_easy_getinfo(AEasy, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
            QFile f(QString::fromLocal8Bit(path));
            if (f.open(QIODevice::ReadOnly))
                bundle = f.readAll();
        }
        if (!bundle.isEmpty() && !bundle.endsWith('\n'))
            bundle += '\n';
        GCaBundle = bundle + GExtraCaPem;
        GCaBundleReady = true;
    }
    return GCaBundle;
}

class TActiveTransfer {
public:
    explicit TActiveTransfer(CURLM* AMulti) : FMulti(AMulti) {
        std::lock_guard<std::mutex> lock(GActiveLock);
        GActive.insert(FMulti);
    }
    ~TActiveTransfer() {
        std::lock_guard<std::mutex> lock(GActiveLock);
        GActive.erase(FMulti);
    }
    TActiveTransfer(const TActiveTransfer&) = delete;
    TActiveTransfer& operator=(const TActiveTransfer&) = delete;

private:
    CURLM* FMulti;
};

// ---------------------------------------------------------------------------
// Text helpers.

QString HeaderText(const char* AData, size_t ALength) {
    // Header values are meant to be ASCII; take UTF-8 when the bytes are valid
    // UTF-8 (cookies and Location in the wild), else Latin-1.
    const QByteArrayView bytes(AData, static_cast<qsizetype>(ALength));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

bool IsRedirectStatus(int ACode) {
    return (ACode >= 300 && ACode <= 303) || ACode == 307 || ACode == 308;
}

QByteArray Inflate(const QByteArray& AData, int AWindowBits, bool AAllowMembers) {
    QByteArray out;
    if (AData.isEmpty())
        return out; // an empty body stays empty, whatever its label
    z_stream zs{};
    if (inflateInit2(&zs, AWindowBits) != Z_OK)
        throw Exception(QStringLiteral("Cannot start decompression"));
    struct TEnd {
        z_stream* S;
        ~TEnd() { inflateEnd(S); }
    } end{&zs};

    const auto* next = reinterpret_cast<const Bytef*>(AData.constData());
    size_t left = static_cast<size_t>(AData.size());
    char chunk[64 * 1024];
    for (;;) {
        const uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        zs.next_in = const_cast<Bytef*>(next);
        zs.avail_in = take;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof chunk;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw Exception(QStringLiteral("Damaged compressed data: %1")
                                    .arg(QString::fromLatin1(zs.msg ? zs.msg : "inflate error")));
            out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
        } while (rc != Z_STREAM_END && zs.avail_out == 0);
        const size_t used = take - zs.avail_in;
        next += used;
        left -= used;
        if (rc == Z_STREAM_END) {
            // A gzip file may hold several members one after the other.
            if (left == 0 || !AAllowMembers)
                return out;
            if (inflateReset(&zs) != Z_OK)
                throw Exception(QStringLiteral("Damaged compressed data"));
            continue;
        }
        if (left == 0 || used == 0)
            throw Exception(QStringLiteral("Damaged compressed data: unexpected end of data"));
    }
}

QByteArray InflateDeflate(const QByteArray& AData) {
    // "deflate" is meant to be zlib-wrapped; some servers send raw deflate.
    try {
        return Inflate(AData, MAX_WBITS, false);
    } catch (const Exception&) {
        return Inflate(AData, -MAX_WBITS, false);
    }
}

// ---------------------------------------------------------------------------
// Cookie rules (RFC 6265).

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
    if (last == 0)
        return QStringLiteral("/");
    return AUriPath.left(last);
}

bool PathMatch(const QString& ARequestPath, const QString& ACookiePath) {
    if (ARequestPath == ACookiePath)
        return true;
    if (!ARequestPath.startsWith(ACookiePath))
        return false;
    return ACookiePath.endsWith(QLatin1Char('/')) || ARequestPath.at(ACookiePath.size()) == QLatin1Char('/');
}

QString RequestHost(const QUrl& AUrl) {
    return AUrl.host(QUrl::FullyEncoded).toLower();
}

QString RequestPath(const QUrl& AUrl) {
    const QString path = AUrl.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool IsDateDelimiter(QChar c) {
    const ushort u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Leading run of 1..AMax digits, followed by a non-digit or the end.
bool LeadingDigits(const QString& AToken, int AMin, int AMax, int& AValue, qsizetype& AEnd) {
    qsizetype i = 0;
    while (i < AToken.size() && AToken.at(i).isDigit() && AToken.at(i).unicode() < 128)
        ++i;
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
    for (const QString& t : tokens) {
        if (!haveTime) {
            const QStringList hms = t.split(QLatin1Char(':'));
            if (hms.size() == 3) {
                int v[3];
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    qsizetype end = 0;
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
    if (haveYear && year >= 70 && year <= 99)
        year += 1900;
    else if (haveYear && year >= 0 && year <= 69)
        year += 2000;
    if (!haveTime || !haveDay || !haveMonth || !haveYear || day < 1 || day > 31 || year < 1601 || hour > 23 ||
        minute > 59 || second > 59)
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

bool SameCookieKey(const TCookie& A, const TCookie& B) {
    return A.Name.compare(B.Name, Qt::CaseInsensitive) == 0 &&
           A.Domain.compare(B.Domain, Qt::CaseInsensitive) == 0 &&
           A.Path.compare(B.Path, Qt::CaseInsensitive) == 0;
}

const QHash<int, QString>& StatusPhrases() {
    static const QHash<int, QString> phrases = {
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {102, QStringLiteral("Processing")},
        {103, QStringLiteral("Early Hints")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {207, QStringLiteral("Multi-Status")},
        {208, QStringLiteral("Already Reported")},
        {226, QStringLiteral("IM Used")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {305, QStringLiteral("Use Proxy")},
        {307, QStringLiteral("Temporary Redirect")},
        {308, QStringLiteral("Permanent Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Content Too Large")},
        {414, QStringLiteral("URI Too Long")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Range Not Satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {418, QStringLiteral("I'm a teapot")},
        {421, QStringLiteral("Misdirected Request")},
        {422, QStringLiteral("Unprocessable Content")},
        {423, QStringLiteral("Locked")},
        {424, QStringLiteral("Failed Dependency")},
        {425, QStringLiteral("Too Early")},
        {426, QStringLiteral("Upgrade Required")},
        {428, QStringLiteral("Precondition Required")},
        {429, QStringLiteral("Too Many Requests")},
        {431, QStringLiteral("Request Header Fields Too Large")},
        {451, QStringLiteral("Unavailable For Legal Reasons")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Timeout")},
        {505, QStringLiteral("HTTP Version Not Supported")},
        {506, QStringLiteral("Variant Also Negotiates")},
        {507, QStringLiteral("Insufficient Storage")},
        {508, QStringLiteral("Loop Detected")},
        {510, QStringLiteral("Not Extended")},
        {511, QStringLiteral("Network Authentication Required")},
    };
    return phrases;
}

} // namespace

// ---------------------------------------------------------------------------
// Process-wide settings.

void NetHttpAddCaFile(const QString& APath) {
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read certificate file %1: %2").arg(APath, f.errorString()));
    QByteArray pem = f.readAll();
    if (!pem.endsWith('\n'))
        pem += '\n';
    std::lock_guard<std::mutex> lock(GCaLock);
    GExtraCaPem += pem;
    GCaBundleReady = false;
    // Clients holding the old store keep their reference until their next request.
    X509_STORE_free(GCaStore);
    GCaStore = nullptr;
}

void NetHttpAbortAll() {
    GAbort.store(true);
    std::lock_guard<std::mutex> lock(GActiveLock);
    for (CURLM* m : GActive)
        curl_multi_wakeup(m);
}

void NetHttpResetAbort() {
    GAbort.store(false);
}

// ---------------------------------------------------------------------------
// Body text decoding.

QString DecodeBodyText(const QByteArray& ABody, const QString& AContentType,
                       const QString& AContentEncoding) {
    QString charset;
    for (const QString& part : AContentType.split(QLatin1Char(';'))) {
        const QString t = part.trimmed();
        if (t.startsWith(QLatin1String("charset"), Qt::CaseInsensitive)) {
            const QStringList kv = t.split(QLatin1Char('='));
            if (kv.size() == 2) {
                charset = kv[1].trimmed();
                while (!charset.isEmpty() &&
                       (charset.front() == QLatin1Char('"') || charset.front() == QLatin1Char('\'')))
                    charset.remove(0, 1);
                while (!charset.isEmpty() &&
                       (charset.back() == QLatin1Char('"') || charset.back() == QLatin1Char('\'')))
                    charset.chop(1);
            }
            break;
        }
    }

    QStringDecoder decoder;
    if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        decoder = QStringDecoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            throw Exception(QStringLiteral("Unsupported charset: %1").arg(charset));
    } else {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }

    if (AContentEncoding == QLatin1String("gzip"))
        return decoder.decode(Inflate(ABody, 16 + MAX_WBITS, true));
    if (AContentEncoding == QLatin1String("deflate"))
        return decoder.decode(InflateDeflate(ABody));
    return decoder.decode(ABody);
}

QString StandardStatusText(int AStatusCode) {
    return StatusPhrases().value(AStatusCode);
}

// ---------------------------------------------------------------------------
// Response.

THTTPResponse::THTTPResponse(int AStatusCode, QString AStatusText, TNetHeaders AHeaders, QByteArray AContent,
                             QString AUrl)
    : FStatusCode(AStatusCode), FStatusText(std::move(AStatusText)), FHeaders(std::move(AHeaders)),
      FContent(std::move(AContent)), FUrl(std::move(AUrl)) {}

QString THTTPResponse::HeaderValue(const QString& AName) const {
    for (const TNetHeader& h : FHeaders)
        if (h.first.compare(AName, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString THTTPResponse::ContentAsString() const {
    return DecodeBodyText(FContent, HeaderValue(QStringLiteral("Content-Type")),
                          HeaderValue(QStringLiteral("Content-Encoding")));
}

// ---------------------------------------------------------------------------
// Cookies.

bool TCookie::IsExpired(const QDateTime& ANowUtc) const {
    return Expires.isValid() && Expires <= ANowUtc;
}

bool TCookieManager::AddCookie(const TCookie& ACookie, const QUrl& AUrl) {
    const QString host = AUrl.host(QUrl::FullyEncoded);
    QString path = AUrl.path(QUrl::FullyEncoded);
    if (path.isEmpty() && !AUrl.isEmpty())
        path = QStringLiteral("/");
    if (!(QLatin1Char('.') + host).endsWith(ACookie.Domain, Qt::CaseInsensitive) ||
        !path.startsWith(ACookie.Path))
        return false;

    const bool expired = ACookie.IsExpired(QDateTime::currentDateTimeUtc());
    for (qsizetype i = 0; i < FCookies.size(); ++i) {
        if (SameCookieKey(FCookies[i], ACookie)) {
            if (expired)
                FCookies.removeAt(i);
            else
                FCookies[i] = ACookie;
            return !expired;
        }
    }
    if (!expired)
        FCookies.append(ACookie);
    return !expired;
}

bool TCookieManager::AddServerCookie(const QString& ASetCookie, const QUrl& AUrl) {
    const QString host = RequestHost(AUrl);
    if (host.isEmpty())
        return false;

    const qsizetype semi = ASetCookie.indexOf(QLatin1Char(';'));
    const QString pair = semi < 0 ? ASetCookie : ASetCookie.left(semi);
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    TCookie c;
    c.Name = pair.left(eq).trimmed();
    c.Value = pair.mid(eq + 1).trimmed();
    if (c.Name.isEmpty())
        return false;

    QString domainAttr;
    QString pathAttr;
    bool haveMaxAge = false;
    QDateTime expires;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList attrs = semi < 0 ? QStringList() : ASetCookie.mid(semi + 1).split(QLatin1Char(';'));
    for (const QString& a : attrs) {
        const qsizetype aeq = a.indexOf(QLatin1Char('='));
        const QString name = (aeq < 0 ? a : a.left(aeq)).trimmed();
        const QString value = aeq < 0 ? QString() : a.mid(aeq + 1).trimmed();
        if (name.compare(QLatin1String("expires"), Qt::CaseInsensitive) == 0) {
            const QDateTime d = ParseCookieDate(value);
            if (d.isValid() && !haveMaxAge)
                expires = d;
        } else if (name.compare(QLatin1String("max-age"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 delta = value.toLongLong(&ok);
            if (ok && !value.isEmpty() && (value.front().isDigit() || value.front() == QLatin1Char('-'))) {
                haveMaxAge = true;
                // Far enough for any real cookie, small enough not to overflow.
                constexpr qint64 maxDelta = 100LL * 366 * 24 * 3600;
                expires = delta <= 0 ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
                                     : now.addSecs(std::min(delta, maxDelta));
            }
        } else if (name.compare(QLatin1String("domain"), Qt::CaseInsensitive) == 0) {
            if (!value.isEmpty()) {
                domainAttr = value.startsWith(QLatin1Char('.')) ? value.mid(1) : value;
                domainAttr = QUrl::toAce(domainAttr.toLower());
                if (domainAttr.isEmpty())
                    return false;
            }
        } else if (name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) {
            pathAttr = value;
        } else if (name.compare(QLatin1String("secure"), Qt::CaseInsensitive) == 0) {
            c.Secure = true;
        } else if (name.compare(QLatin1String("httponly"), Qt::CaseInsensitive) == 0) {
            c.HttpOnly = true;
        }
    }
    c.Expires = expires;

    if (!domainAttr.isEmpty()) {
        if (!DomainMatch(host, domainAttr))
            return false;
        c.Domain = QLatin1Char('.') + domainAttr;
        c.HostOnly = false;
    } else {
        c.Domain = host;
        c.HostOnly = true;
    }
    c.Path = pathAttr.startsWith(QLatin1Char('/')) ? pathAttr : DefaultPath(AUrl.path(QUrl::FullyEncoded));
    // A secure cookie may only be set by a secure origin.
    if (c.Secure && AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;

    const bool expired = c.IsExpired(now);
    for (qsizetype i = 0; i < FCookies.size(); ++i) {
        if (SameCookieKey(FCookies[i], c)) {
            if (expired)
                FCookies.removeAt(i);
            else
                FCookies[i] = c;
            return !expired;
        }
    }
    if (!expired)
        FCookies.append(c);
    return !expired;
}

QString TCookieManager::CookieHeaderFor(const QUrl& AUrl) {
    DeleteExpired();
    const QString host = RequestHost(AUrl);
    const QString path = RequestPath(AUrl);
    const bool secure = AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QList<const TCookie*> matching;
    for (const TCookie& c : FCookies) {
        const QString domain = c.Domain.toLower();
        const bool domainOk =
            c.HostOnly ? host == domain
                       : DomainMatch(host, domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain);
        if (!domainOk || !PathMatch(path, c.Path) || (c.Secure && !secure))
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
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FCookies.removeIf([&now](const TCookie& c) { return c.IsExpired(now); });
}

// ---------------------------------------------------------------------------
// Request bodies.

TNetRequestBody TNetRequestBody::FromBytes(QByteArray ABytes) {
    TNetRequestBody b;
    b.Kind = TKind::Bytes;
    b.Bytes = std::move(ABytes);
    return b;
}

TNetRequestBody TNetRequestBody::FromParts(std::vector<TMultipartPart> AParts) {
    TNetRequestBody b;
    b.Kind = TKind::Multipart;
    b.Parts = std::move(AParts);
    return b;
}

// ---------------------------------------------------------------------------
// The client.

class TNetHTTPClientPrivate {
public:
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    QString UserAgent;
    QString AcceptEncoding;
    QString Accept;
    QString AcceptLanguage;
    int ConnectionTimeout = 60000;
    int ResponseTimeout = 60000;
    TProxySettings Proxy;
    TCookieManager Cookies;
    QByteArray CaBundleSet;        // the bundle last handed to libcurl (it keeps a copy)
    X509_STORE* CaStore = nullptr; // our reference to the shared store given to libcurl

    // State of the hop in progress.
    QByteArray Body;
    QIODevice* Content = nullptr;
    TNetHeaders Headers;
    QString StatusText;
    bool ContentFailed = false;

    static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis);
    static size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AThis);
    static int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    struct THop {
        int StatusCode = 0;
        QString StatusText;
        TNetHeaders Headers;
        QByteArray Body;
    };
    THop Perform(const QString& AMethod, const QUrl& AUrl, const TNetRequestBody& ABody,
                 const TNetHeaders& AExtraHeaders);
    [[noreturn]] void Fail(CURLcode ACode);
    void CutBack(qint64 AStart);
};

size_t TNetHTTPClientPrivate::OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TNetHTTPClientPrivate*>(AThis);
    const size_t n = ASize * ACount;
    QByteArray line(AData, static_cast<qsizetype>(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line (after 1xx answers): only the last response counts.
        self->Headers.clear();
        self->StatusText.clear();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 3) {
            const qsizetype start = line.indexOf(' ', line.indexOf(' ') + 1);
            self->StatusText =
                HeaderText(line.constData() + start + 1, static_cast<size_t>(line.size() - start - 1))
                    .trimmed();
        }
    } else if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            self->Headers.append(
                {QString::fromLatin1(line.left(colon)).trimmed(),
                 HeaderText(line.constData() + colon + 1, static_cast<size_t>(line.size() - colon - 1))
                     .trimmed()});
        }
    }
    return n;
}

size_t TNetHTTPClientPrivate::OnWrite(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TNetHTTPClientPrivate*>(AThis);
    const size_t n = ASize * ACount;
    if (self->Content) {
        if (self->Content->write(AData, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
            self->ContentFailed = true;
            return 0;
        }
        return n;
    }
    self->Body.append(AData, static_cast<qsizetype>(n));
    return n;
}

int TNetHTTPClientPrivate::OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return GAbort.load() ? 1 : 0;
}

void TNetHTTPClientPrivate::Fail(CURLcode ACode) {
    if (GAbort.load())
        throw ENetHTTPClientException(QStringLiteral("Request aborted"));
    QString text = QString::fromUtf8(ErrorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(ACode));
    if (ContentFailed && Content)
        text += QStringLiteral(" (%1)").arg(Content->errorString());
    throw ENetHTTPClientException(text);
}

void TNetHTTPClientPrivate::CutBack(qint64 AStart) {
    if (auto* buffer = qobject_cast<QBuffer*>(Content)) {
        buffer->buffer().truncate(AStart);
    } else if (auto* file = qobject_cast<QFileDevice*>(Content)) {
        if (!file->resize(AStart))
            throw ENetHTTPClientException(file->errorString());
    }
    if (!Content->seek(AStart))
        throw ENetHTTPClientException(Content->errorString());
}

TNetHTTPClientPrivate::THop TNetHTTPClientPrivate::Perform(const QString& AMethod, const QUrl& AUrl,
                                                           const TNetRequestBody& ABody,
                                                           const TNetHeaders& AExtraHeaders) {
    if (GAbort.load())
        throw ENetHTTPClientException(QStringLiteral("Request aborted"));

    ErrorBuffer[0] = '\0';
    Headers.clear();
    StatusText.clear();
    Body.clear();
    ContentFailed = false;

    const QByteArray url = AUrl.toEncoded();
    curl_easy_setopt(Easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeout));
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1, (ResponseTimeout + 999) / 1000)));

    // Proxy: only an explicit host overrides libcurl's default behaviour.
    // The credentials go to libcurl as options of their own, never inside the
    // proxy URL, so that no error text can carry them.
    QByteArray proxy, proxyUser, proxyPassword;
    if (!Proxy.Host.isEmpty()) {
        QString host = Proxy.Host;
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
        QString p = Proxy.Scheme.isEmpty() ? host : Proxy.Scheme + QStringLiteral("://") + host;
        if (Proxy.Port > 0)
            p += QLatin1Char(':') + QString::number(Proxy.Port);
        proxy = p.toUtf8();
        proxyUser = Proxy.UserName.toUtf8();
        proxyPassword = Proxy.Password.toUtf8();
        curl_easy_setopt(Easy, CURLOPT_PROXY, proxy.constData());
        // A proxy named here takes every request: no_proxy of the environment
        // belongs to the environment's proxy.
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
        curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME,
                         Proxy.UserName.isEmpty() ? nullptr : proxyUser.constData());
        curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD,
                         Proxy.UserName.isEmpty() ? nullptr : proxyPassword.constData());
    } else {
        curl_easy_setopt(Easy, CURLOPT_PROXY, nullptr);
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, nullptr);
        curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, nullptr);
        curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, nullptr);
    }

    if (SharedCaStoreSupported()) {
        // Picks up a store rebuilt after a CA file was added.
        X509_STORE* store = SharedCaStore(Easy);
        if (!store)
            throw ENetHTTPClientException(QStringLiteral("Cannot set up the trusted certificates"));
        X509_STORE_free(CaStore);
        CaStore = store;
        curl_easy_setopt(Easy, CURLOPT_SSL_CTX_DATA, CaStore);
    } else {
        const QByteArray caBundle = CaBundleFor(Easy);
        if (!caBundle.isEmpty() && caBundle.constData() != CaBundleSet.constData()) {
            CaBundleSet = caBundle;
            curl_blob blob{const_cast<char*>(caBundle.constData()), static_cast<size_t>(caBundle.size()),
                           CURL_BLOB_COPY};
            curl_easy_setopt(Easy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // The request headers: exactly the client's own, the cookies, then the
    // caller's; libcurl's own defaults are switched off.
    QList<QByteArray> lines;
    auto addHeader = [&lines](const QString& AName, const QString& AValue) {
        lines << (AValue.isEmpty() ? AName.toLatin1() + ':' : AName.toLatin1() + ": " + AValue.toUtf8());
    };
    auto extraHas = [&AExtraHeaders](const char* AName) {
        for (const TNetHeader& h : AExtraHeaders)
            if (h.first.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!UserAgent.isEmpty())
        addHeader(QStringLiteral("User-Agent"), UserAgent);
    if (!AcceptEncoding.isEmpty())
        addHeader(QStringLiteral("Accept-Encoding"), AcceptEncoding);
    addHeader(QStringLiteral("Accept"), Accept); // empty: removes libcurl's "*/*"
    if (!AcceptLanguage.isEmpty())
        addHeader(QStringLiteral("Accept-Language"), AcceptLanguage);
    const QString cookie = Cookies.CookieHeaderFor(AUrl);
    if (!cookie.isEmpty())
        addHeader(QStringLiteral("Cookie"), cookie);
    for (const TNetHeader& h : AExtraHeaders)
        addHeader(h.first, h.second);
    lines << QByteArray("Expect:");
    if (ABody.Kind == TNetRequestBody::TKind::Bytes && !extraHas("Content-Type"))
        lines << QByteArray("Content-Type:"); // libcurl would add a form type

    curl_slist* headerList = nullptr;
    struct TListFree {
        curl_slist*& L;
        ~TListFree() { curl_slist_free_all(L); }
    } listFree{headerList};
    for (const QByteArray& l : lines) {
        curl_slist* next = curl_slist_append(headerList, l.constData());
        if (!next)
            throw ENetHTTPClientException(QStringLiteral("Out of memory"));
        headerList = next;
    }
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, headerList);

    // Method and body. Reset whatever the previous request set.
    curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(Easy, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    curl_mime* mime = nullptr;
    struct TMimeFree {
        CURL* E;
        curl_mime*& M;
        ~TMimeFree() {
            if (M) {
                curl_easy_setopt(E, CURLOPT_MIMEPOST, nullptr);
                curl_easy_setopt(E, CURLOPT_HTTPGET, 1L);
                curl_mime_free(M);
            }
        }
    } mimeFree{Easy, mime};
    const QByteArray method = AMethod.toUpper().toLatin1();
    if (method == "HEAD") {
        curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L);
    } else if (ABody.Kind == TNetRequestBody::TKind::Bytes) {
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.Bytes.size()));
        curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, ABody.Bytes.constData());
    } else if (ABody.Kind == TNetRequestBody::TKind::Multipart) {
        mime = curl_mime_init(Easy);
        if (!mime)
            throw ENetHTTPClientException(QStringLiteral("Out of memory"));
        for (const TMultipartPart& p : ABody.Parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            if (!part)
                throw ENetHTTPClientException(QStringLiteral("Out of memory"));
            curl_mime_name(part, p.Name.toUtf8().constData());
            curl_mime_data(part, p.Data.constData(), static_cast<size_t>(p.Data.size()));
            if (!p.FileName.isEmpty())
                curl_mime_filename(part, p.FileName.toUtf8().constData());
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.toUtf8().constData());
        }
        curl_easy_setopt(Easy, CURLOPT_MIMEPOST, mime);
    }
    if (method != "GET" && method != "HEAD" &&
        !(method == "POST" && ABody.Kind != TNetRequestBody::TKind::None))
        curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, method.constData());

    // Run the transfer on the client's own multi handle so that
    // NetHttpAbortAll can wake it from another thread at once.
    CURLcode result = CURLE_OK;
    {
        if (curl_multi_add_handle(Multi, Easy) != CURLM_OK)
            throw ENetHTTPClientException(QStringLiteral("Cannot start the request"));
        struct TRemove {
            CURLM* M;
            CURL* E;
            ~TRemove() { curl_multi_remove_handle(M, E); }
        } remove{Multi, Easy};
        TActiveTransfer active(Multi);
        bool done = false;
        while (!done) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(Multi, &running);
            if (mc != CURLM_OK)
                throw ENetHTTPClientException(QString::fromUtf8(curl_multi_strerror(mc)));
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(Multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == Easy) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            if (GAbort.load())
                throw ENetHTTPClientException(QStringLiteral("Request aborted"));
            mc = curl_multi_poll(Multi, nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK)
                throw ENetHTTPClientException(QString::fromUtf8(curl_multi_strerror(mc)));
        }
    }
    if (result != CURLE_OK)
        Fail(result);

    THop hop;
    long code = 0;
    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &code);
    hop.StatusCode = static_cast<int>(code);
    hop.StatusText = StatusText.isEmpty() ? StandardStatusText(hop.StatusCode) : StatusText;
    hop.Headers = std::move(Headers);
    hop.Body = std::move(Body);
    Headers.clear();
    Body.clear();
    return hop;
}

TNetHTTPClient::TNetHTTPClient() : d(std::make_unique<TNetHTTPClientPrivate>()) {
    d->Easy = curl_easy_init();
    d->Multi = curl_multi_init();
    if (!d->Easy || !d->Multi) {
        if (d->Easy)
            curl_easy_cleanup(d->Easy);
        if (d->Multi)
            curl_multi_cleanup(d->Multi);
        throw ENetHTTPClientException(QStringLiteral("Cannot create the HTTP client"));
    }
    CURL* e = d->Easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->ErrorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TNetHTTPClientPrivate::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TNetHTTPClientPrivate::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TNetHTTPClientPrivate::OnProgress);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Only http and https, for the first request and every redirect: a URL
    // taken from a page must never read a file or speak another protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);        // our own loop stores each hop's cookies
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L); // bodies are kept as received
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (SharedCaStoreSupported()) {
        // The trusted CAs come from the shared store (OnSslContext); libcurl
        // loads no bundle of its own.
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        // libcurl would otherwise keep the first store it saw for the whole
        // multi handle, and a CA file added later would not count.
        curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    }
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

TNetHTTPClient::~TNetHTTPClient() {
    curl_easy_cleanup(d->Easy);
    curl_multi_cleanup(d->Multi);
    X509_STORE_free(d->CaStore);
}

QString TNetHTTPClient::UserAgent() const {
    return d->UserAgent;
}
void TNetHTTPClient::SetUserAgent(const QString& AValue) {
    d->UserAgent = AValue;
}
QString TNetHTTPClient::AcceptEncoding() const {
    return d->AcceptEncoding;
}
void TNetHTTPClient::SetAcceptEncoding(const QString& AValue) {
    d->AcceptEncoding = AValue;
}
QString TNetHTTPClient::Accept() const {
    return d->Accept;
}
void TNetHTTPClient::SetAccept(const QString& AValue) {
    d->Accept = AValue;
}
QString TNetHTTPClient::AcceptLanguage() const {
    return d->AcceptLanguage;
}
void TNetHTTPClient::SetAcceptLanguage(const QString& AValue) {
    d->AcceptLanguage = AValue;
}
int TNetHTTPClient::ConnectionTimeout() const {
    return d->ConnectionTimeout;
}
void TNetHTTPClient::SetConnectionTimeout(int AValue) {
    d->ConnectionTimeout = std::max(0, AValue);
}
int TNetHTTPClient::ResponseTimeout() const {
    return d->ResponseTimeout;
}
void TNetHTTPClient::SetResponseTimeout(int AValue) {
    d->ResponseTimeout = std::max(0, AValue);
}
TProxySettings TNetHTTPClient::ProxySettings() const {
    return d->Proxy;
}
void TNetHTTPClient::SetProxySettings(const TProxySettings& AValue) {
    d->Proxy = AValue;
}
TCookieManager& TNetHTTPClient::CookieManager() {
    return d->Cookies;
}

IHTTPResponse TNetHTTPClient::Get(const QString& AUrl) {
    return Execute(QStringLiteral("GET"), AUrl);
}

IHTTPResponse TNetHTTPClient::Get(const QString& AUrl, QIODevice* AContent) {
    return Execute(QStringLiteral("GET"), AUrl, {}, {}, AContent);
}

IHTTPResponse TNetHTTPClient::Execute(const QString& AMethod, const QString& AUrl,
                                      const TNetRequestBody& ABody, const TNetHeaders& AExtraHeaders,
                                      QIODevice* AContent) {
    if (AUrl.isEmpty())
        throw ENetHTTPClientException(QStringLiteral("The URL is empty"));
    QUrl current(AUrl);
    if (!current.isValid())
        throw ENetHTTPClientException(QStringLiteral("Malformed URL: %1").arg(current.errorString()));
    if (current.isRelative())
        throw ENetHTTPClientException(QStringLiteral("Malformed URL: no scheme in %1").arg(AUrl));
    if (AContent && !qobject_cast<QBuffer*>(AContent) && !qobject_cast<QFileDevice*>(AContent))
        throw ENetHTTPClientException(QStringLiteral("The content stream cannot be cut back"));

    // Whatever happens, the content stream ends where it started; a failed
    // request leaves nothing of its body behind either.
    const qint64 start = AContent ? AContent->pos() : 0;
    d->Content = AContent;
    struct TRestore {
        TNetHTTPClientPrivate* D;
        qint64 Start;
        int Exceptions = std::uncaught_exceptions();
        ~TRestore() {
            if (D->Content) {
                if (std::uncaught_exceptions() > Exceptions) {
                    if (auto* buffer = qobject_cast<QBuffer*>(D->Content))
                        buffer->buffer().truncate(Start);
                    else if (auto* file = qobject_cast<QFileDevice*>(D->Content))
                        file->resize(Start);
                }
                D->Content->seek(Start);
            }
            D->Content = nullptr;
        }
    } restore{d.get(), start};

    QString method = AMethod;
    const TNetRequestBody noBody;
    const TNetRequestBody* body = &ABody;
    TNetHeaders extraHeaders = AExtraHeaders;
    for (int redirects = 0;; ++redirects) {
        if (AContent)
            d->CutBack(start);
        TNetHTTPClientPrivate::THop hop = d->Perform(method, current, *body, extraHeaders);
        for (const TNetHeader& h : hop.Headers)
            if (h.first.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0)
                d->Cookies.AddServerCookie(h.second, current);

        QString location;
        for (const TNetHeader& h : hop.Headers)
            if (h.first.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0) {
                location = h.second;
                break;
            }
        if (IsRedirectStatus(hop.StatusCode) && !location.isEmpty()) {
            if (redirects == MaxRedirects)
                throw ENetHTTPClientException(
                    QStringLiteral("Maximum (%1) redirects followed").arg(MaxRedirects));
            const QUrl next = current.resolved(QUrl(location));
            if (!next.isValid())
                throw ENetHTTPClientException(QStringLiteral("Malformed redirect URL: %1").arg(location));
            current = next;
            // The browsers' rule: a 303 turns anything but HEAD into a GET, and
            // a 301 or 302 does the same to a POST; 307 and 308 (and 301/302 of
            // other methods) repeat the request with its body.
            const bool isPost = method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
            const bool isHead = method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
            if ((hop.StatusCode == 303 && !isHead) ||
                ((hop.StatusCode == 301 || hop.StatusCode == 302) && isPost)) {
                method = QStringLiteral("GET");
                body = &noBody;
                extraHeaders.removeIf([](const TNetHeader& h) {
                    return h.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
                });
            }
            continue;
        }
        return std::make_shared<THTTPResponse>(hop.StatusCode, hop.StatusText, std::move(hop.Headers),
                                               std::move(hop.Body), QString::fromLatin1(current.toEncoded()));
    }
}
