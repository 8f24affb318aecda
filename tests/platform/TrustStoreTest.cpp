// The trusted certificates: a server whose certificate no trusted CA signed is
// refused, and a CA file added while a client exists is trusted from that
// client's next request on.
#include "platform/Exceptions.h"
#include "platform/NetHttpClient.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// A self-signed certificate for 127.0.0.1, written as PEM files.
bool WriteSelfSignedCert(const QString& ACertPath, const QString& AKeyPath) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert)
        return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
        const std::string s(ext);
        const auto eq = s.find('=');
        X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, s.substr(0, eq).c_str(), s.substr(eq + 1).c_str());
        if (!e)
            return false;
        X509_add_ext(cert.get(), e, -1);
        X509_EXTENSION_free(e);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    auto write = [](const QString& APath, auto AWriter) {
        FILE* f = std::fopen(QFile::encodeName(APath).constData(), "wb");
        if (!f)
            return false;
        const bool ok = AWriter(f) == 1;
        return std::fclose(f) == 0 && ok;
    };
    return write(ACertPath, [&](FILE* f) { return PEM_write_X509(f, cert.get()); }) &&
           write(AKeyPath, [&](FILE* f) {
               return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           });
}

TEST(TrustStoreTest, UntrustedServerIsRefusedUntilItsCaIsAdded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString certPath = dir.filePath(QStringLiteral("selfsigned.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("selfsigned.key"));
    ASSERT_TRUE(WriteSelfSignedCert(certPath, keyPath));

    httplib::SSLServer server(QFile::encodeName(certPath).constData(),
                              QFile::encodeName(keyPath).constData());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("trusted body", "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&server] { server.listen_after_bind(); });
    // Bound already: connections wait in the backlog until the loop runs.
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(port);

    {
        // The client exists, and has been refused, before the CA is added.
        TNetHTTPClient client;
        QString error;
        bool noAnswer = false;
        try {
            client.Get(url);
        } catch (const ENetHTTPClientException& e) {
            error = e.Message();
            noAnswer = e.NoAnswer();
        }
        // Refused for the certificate itself: the text names the problem
        // (self-signed, so no trusted CA vouches for it), not merely a failure.
        EXPECT_TRUE(error.contains(QStringLiteral("SSL certificate problem"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("self[- ]signed certificate"))))
            << error.toStdString();
        EXPECT_TRUE(noAnswer) << "a refused certificate means no answer at all";

        NetHttpAddCaFile(certPath);
        IHTTPResponse resp;
        EXPECT_NO_THROW(resp = client.Get(url));
        EXPECT_TRUE(resp);
        if (resp) {
            EXPECT_EQ(resp->StatusCode(), 200);
            EXPECT_EQ(resp->ContentAsString(), QStringLiteral("trusted body"));
        }
    } // the client closes its kept-alive connection before the server stops

    server.stop();
    thread.join();
}

} // namespace
