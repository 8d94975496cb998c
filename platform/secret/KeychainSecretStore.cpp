#include "platform/secret/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kal {
namespace {

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// Runs job to its end or to the time-out. The job deletes itself when it finishes, even after
// a time-out; by then nothing of ours listens to it.
Outcome Run(QKeychain::Job* job, const std::string& key, int timeoutMs) {
    Outcome outcome;
    if (!QCoreApplication::instance()) {
        delete job;
        return outcome;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!outcome.finished) loop.exec();
    return outcome;
}

std::string ToString(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, int timeoutMs)
    : service_(std::move(service)), timeoutMs_(timeoutMs) {}

bool KeychainSecretStore::Write(const std::string& key, const std::string& secret) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
    const Outcome outcome = Run(job, key, timeoutMs_);
    return outcome.finished && outcome.error == QKeychain::NoError;
}

std::optional<std::string> KeychainSecretStore::Read(const std::string& key) {
    const Outcome outcome = Run(new QKeychain::ReadPasswordJob(service_), key, timeoutMs_);
    if (!outcome.finished || outcome.error != QKeychain::NoError) return std::nullopt;
    return ToString(outcome.data);
}

bool KeychainSecretStore::Remove(const std::string& key) {
    const Outcome outcome = Run(new QKeychain::DeletePasswordJob(service_), key, timeoutMs_);
    return outcome.finished &&
           (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound);
}

}  // namespace kal
