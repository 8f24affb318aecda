/*
 * Reads, writes and deletes named text entries through QtKeychain jobs, all under one service
 * name. ReadSecret and WriteSecret build a job and pass it to StartJob, which turns its finished
 * signal into a TSecretAnswer for the caller's callback. ReadSecretNow wraps ReadSecret in a local
 * event loop, so it blocks its caller while other events still run.
 */
#include "platform/SecretStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>
#include <type_traits>

namespace {

// One service name for both faces of the program, so the command line finds
// what the window stored.
const QString KService = QStringLiteral("io.github.tivrel.Tivrel");

// Errors other than a missing entry, a refused access for instance, end as NoStore with the job's
// own message; AValue is passed on only on success.
TSecretAnswer AnswerOf(const QKeychain::Job& AJob, const QString& AValue) {
    TSecretAnswer answer;
    switch (AJob.error()) {
    case QKeychain::NoError:
        answer.End = TSecretEnd::Ok;
        answer.Value = AValue;
        break;
    case QKeychain::EntryNotFound:
        answer.End = TSecretEnd::NotFound;
        break;
    default:
        answer.End = TSecretEnd::NoStore;
        answer.Error = AJob.errorString();
        break;
    }
    return answer;
}

// Starts AJob (deleting itself when finished); ADone sees its answer while
// AContext lives. Never the insecure fallback: that is a plain settings file.
template <class TJob>
void StartJob(TJob* AJob, QObject* AContext, TSecretDone ADone) {
    AJob->setAutoDelete(true);
    AJob->setInsecureFallback(false);
    QPointer<QObject> context(AContext);
    QObject::connect(AJob, &QKeychain::Job::finished, AJob, [AJob, context, done = std::move(ADone)] {
        if (!context || !done)
            return;
        QString value;
        // Only the read job has a value to fetch, so write and delete jobs answer with an empty
        // Value.
        if constexpr (std::is_same_v<TJob, QKeychain::ReadPasswordJob>)
            value = AJob->textData();
        done(AnswerOf(*AJob, value));
    });
    AJob->start();
}

} // namespace

QString ProxyPasswordKey() {
    return QStringLiteral("proxy-password");
}

QString SignInKey() {
    return QStringLiteral("sign-in-cookies");
}

void ReadSecret(const QString& AKey, QObject* AContext, TSecretDone ADone) {
    auto* job = new QKeychain::ReadPasswordJob(KService);
    job->setKey(AKey);
    StartJob(job, AContext, std::move(ADone));
}

void WriteSecret(const QString& AKey, const QString& AValue, QObject* AContext, TSecretDone ADone) {
    if (AValue.isEmpty()) {
        auto* job = new QKeychain::DeletePasswordJob(KService);
        job->setKey(AKey);
        // Nothing to delete is as good as deleted.
        StartJob(job, AContext, [done = std::move(ADone)](const TSecretAnswer& AAnswer) {
            TSecretAnswer answer = AAnswer;
            if (answer.End == TSecretEnd::NotFound)
                answer.End = TSecretEnd::Ok;
            if (done)
                done(answer);
        });
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(KService);
    job->setKey(AKey);
    job->setTextData(AValue);
    StartJob(job, AContext, std::move(ADone));
}

TSecretAnswer ReadSecretNow(const QString& AKey, int AWaitMs) {
    TSecretAnswer answer;
    // Stands if the timer ends the loop first: End is still NoStore from its default.
    answer.Error = QStringLiteral("the secret store did not answer in time");
    QEventLoop loop;
    QTimer::singleShot(AWaitMs, &loop, &QEventLoop::quit);
    // The loop is also the context: after a time-out it is destroyed on return, so a late answer
    // is dropped instead of writing to locals that are gone.
    ReadSecret(AKey, &loop, [&answer, &loop](const TSecretAnswer& AAnswer) {
        answer = AAnswer;
        loop.quit();
    });
    loop.exec();
    return answer;
}
