#pragma once
// The desktop's store of secrets (the Secret Service or KWallet on Linux, the
// Credential Manager on Windows, the Keychain on macOS) through QtKeychain.
// Nothing is ever kept in the clear: where no store answers, the caller keeps
// the secret for the session only and says so.
#include <QObject>
#include <QString>

#include <functional>

enum class TSecretEnd {
    Ok,       // done; for a read, Value holds the secret
    NotFound, // nothing stored under the key
    NoStore,  // no store answered, or it refused; Error says why
};

struct TSecretAnswer {
    TSecretEnd End = TSecretEnd::NoStore;
    QString Value;
    QString Error; // the store's own message (English)
};

using TSecretDone = std::function<void(const TSecretAnswer&)>;

// The keys of the secrets the program keeps: the proxy password, and the
// user's own sign-in (the service's cookies as platform/CookieFile writes them).
QString ProxyPasswordKey();
QString SignInKey();

// Asynchronous, on the calling thread's event loop: ADone is called once,
// unless AContext is gone by then. Writing an empty value deletes the entry.
void ReadSecret(const QString& AKey, QObject* AContext, TSecretDone ADone);
void WriteSecret(const QString& AKey, const QString& AValue, QObject* AContext, TSecretDone ADone);

// Blocking, for the command line: runs a local event loop until the store
// answers or AWaitMs have passed (then NoStore).
TSecretAnswer ReadSecretNow(const QString& AKey, int AWaitMs);
