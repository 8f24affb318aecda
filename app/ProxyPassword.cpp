/*
 * Reads and writes one secret through callbacks and remembers what the store last confirmed. Load
 * fills that memory, Store compares a new password with it and skips an equal one, and both can
 * end in StoreMissing, which logs each failure but tells the user once.
 */
#include "app/ProxyPassword.h"

#include "platform/QLog.h"
#include "platform/SecretStore.h"

#include <utility>

TProxyPassword::TProxyPassword(std::function<void(const QString&)> ANotice, QObject* AParent)
    : QObject(AParent), FNotice(std::move(ANotice)) {}

void TProxyPassword::Load(std::function<bool()> AUsesLogin, std::function<void(const QString&)> AFound) {
    ReadSecret(ProxyPasswordKey(), this,
               [this, usesLogin = std::move(AUsesLogin), found = std::move(AFound)](const TSecretAnswer& AAnswer) {
                   if (AAnswer.End == TSecretEnd::NoStore) {
                       // Said only to those who use a proxy login.
                       if (usesLogin())
                           StoreMissing(AAnswer.Error);
                       return;
                   }
                   FStored = AAnswer.Value;
                   found(AAnswer.Value);
               });
}

void TProxyPassword::Store(const QString& APassword) {
    if (APassword == FStored)
        return;
    WriteSecret(ProxyPasswordKey(), APassword, this, [this, APassword](const TSecretAnswer& AAnswer) {
        // FStored changes only on a confirmed write. After a failure it still differs from the
        // typed password, so storing the same text again makes another attempt.
        if (AAnswer.End == TSecretEnd::Ok)
            FStored = APassword;
        else
            StoreMissing(AAnswer.Error);
    });
}

void TProxyPassword::StoreMissing(const QString& AError) {
    TQLog::Instance().Post(llError, QStringLiteral("密钥服务不可用：") + AError);
    if (FNoticeShown)
        return;
    FNoticeShown = true;
    FNotice(QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有可用的系统密钥服务，代理密码只在本次运行中保留，下次启动后请重新输入（%1）"))
                .arg(AError));
}
