#pragma once
// The certificate authorities trusted by every HTTPS connection: the system
// store plus the CA files added here. With OpenSSL underneath, the store is
// parsed once per process and handed to every connection.
#include <QByteArray>
#include <QString>

struct x509_store_st; // OpenSSL's X509_STORE

// Process-wide: a PEM file of extra certificate authorities trusted by every
// client besides the system store (tests add their own CA this way).
void NetHttpAddCaFile(const QString& APath);

// One client's hold on the trust store. AEasy is the client's libcurl easy
// handle (a CURL*).
class TTrustStoreUse {
public:
    TTrustStoreUse() = default;
    ~TTrustStoreUse();
    TTrustStoreUse(const TTrustStoreUse&) = delete;
    TTrustStoreUse& operator=(const TTrustStoreUse&) = delete;

    // Once, on a new handle: where the trust comes from.
    static void SetUp(void* AEasy);
    // Before every request: the current trust, including CA files added since
    // the last request. Raises ENetHTTPClientException when it cannot be set up.
    void Apply(void* AEasy);

private:
    QByteArray FBundleSet;          // the bundle last handed to libcurl (it keeps a copy)
    x509_store_st* FStore = nullptr; // our reference to the shared store given to libcurl
};
