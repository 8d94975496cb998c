#include "platform/secret/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace kal {
namespace {

struct Outcome {
    bool finished = false;  // false: no keyring answer within the bound
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// Starts the job and hands its outcome, or an unfinished one once timeoutMs have passed, to
// done exactly once, through context's event loop. The job deletes itself when it finishes,
// also after the time bound; by then nothing listens to it.
void Start(QKeychain::Job* job, const std::string& key, int timeoutMs, QObject* context,
           std::function<void(const Outcome&)> done) {
    if (!QCoreApplication::instance()) {
        // No event loop to answer through: the only answer there can be, at once.
        delete job;
        done(Outcome{});
        return;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    auto answered = std::make_shared<bool>(false);
    auto once = [answered, done = std::move(done)](const Outcome& outcome) {
        if (*answered) return;
        *answered = true;
        done(outcome);
    };
    // Read the job where it finishes (it deletes itself after), answer through the event loop:
    // an answer never comes inside the call that asked.
    QObject::connect(job, &QKeychain::Job::finished, context, [context, once](QKeychain::Job* j) {
        Outcome outcome{true, j->error(), {}};
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            outcome.data = read->binaryData();
        QMetaObject::invokeMethod(
            context, [once, outcome] { once(outcome); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(timeoutMs, context, [once] { once(Outcome{}); });
    job->start();
}

bool Written(const Outcome& o) { return o.finished && o.error == QKeychain::NoError; }

bool Removed(const Outcome& o) {
    return o.finished && (o.error == QKeychain::NoError || o.error == QKeychain::EntryNotFound);
}

std::optional<std::string> Secret(const Outcome& o) {
    if (!o.finished || o.error != QKeychain::NoError) return std::nullopt;
    return std::string(o.data.constData(), static_cast<std::size_t>(o.data.size()));
}

// Runs an asynchronous call to its answer in a local event loop.
template <typename Result, typename Call>
Result Wait(Call call) {
    std::optional<Result> result;
    QEventLoop loop;
    call([&](Result r) {
        result = std::move(r);
        loop.quit();
    });
    if (!result) loop.exec();
    return std::move(*result);
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service, int timeoutMs)
    : service_(std::move(service)), timeoutMs_(timeoutMs), context_(std::make_unique<QObject>()) {}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::WriteAsync(const std::string& key, const std::string& secret, Done done) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
    Start(job, key, timeoutMs_, context_.get(), [done](const Outcome& o) {
        if (done) done(Written(o));
    });
}

void KeychainSecretStore::ReadAsync(const std::string& key, ReadDone done) {
    Start(new QKeychain::ReadPasswordJob(service_), key, timeoutMs_, context_.get(),
          [done](const Outcome& o) {
              if (done) done(Secret(o));
          });
}

void KeychainSecretStore::RemoveAsync(const std::string& key, Done done) {
    Start(new QKeychain::DeletePasswordJob(service_), key, timeoutMs_, context_.get(),
          [done](const Outcome& o) {
              if (done) done(Removed(o));
          });
}

bool KeychainSecretStore::Write(const std::string& key, const std::string& secret) {
    return Wait<bool>([&](Done done) { WriteAsync(key, secret, std::move(done)); });
}

std::optional<std::string> KeychainSecretStore::Read(const std::string& key) {
    return Wait<std::optional<std::string>>(
        [&](ReadDone done) { ReadAsync(key, std::move(done)); });
}

bool KeychainSecretStore::Remove(const std::string& key) {
    return Wait<bool>([&](Done done) { RemoveAsync(key, std::move(done)); });
}

}  // namespace kal
