#include "platform/TrustStore.h"

#include "platform/Exceptions.h"

#include <QFile>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <mutex>

namespace {

// The extra trusted CAs, and what is built from them and the system store.
std::mutex GCaLock;
QByteArray GExtraCaPem; // the added CA files, one after the other
QByteArray GCaBundle;   // system bundle + extra CAs, built on first use
bool GCaBundleReady = false;
X509_STORE* GCaStore = nullptr; // parsed system bundle + extra CAs, shared by every connection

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

} // namespace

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

void TTrustStoreUse::SetUp(void* AEasy) {
    if (!SharedCaStoreSupported())
        return;
    // The trusted CAs come from the shared store (OnSslContext); libcurl
    // loads no bundle of its own.
    curl_easy_setopt(AEasy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(AEasy, CURLOPT_CAPATH, nullptr);
    // libcurl would otherwise keep the first store it saw for the whole
    // multi handle, and a CA file added later would not count.
    curl_easy_setopt(AEasy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(AEasy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
}

TTrustStoreUse::~TTrustStoreUse() {
    X509_STORE_free(FStore);
}

void TTrustStoreUse::Apply(void* AEasy) {
    if (SharedCaStoreSupported()) {
        // Picks up a store rebuilt after a CA file was added.
        X509_STORE* store = SharedCaStore(AEasy);
        if (!store)
            throw ENetHTTPClientException(QStringLiteral("Cannot set up the trusted certificates"));
        X509_STORE_free(FStore);
        FStore = store;
        curl_easy_setopt(AEasy, CURLOPT_SSL_CTX_DATA, FStore);
    } else {
        const QByteArray caBundle = CaBundleFor(AEasy);
        if (!caBundle.isEmpty() && caBundle.constData() != FBundleSet.constData()) {
            FBundleSet = caBundle;
            curl_blob blob{const_cast<char*>(caBundle.constData()), static_cast<size_t>(caBundle.size()),
                           CURL_BLOB_COPY};
            curl_easy_setopt(AEasy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
}
