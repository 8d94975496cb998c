#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/SecretStore.h"

namespace kal {

// Secrets in the desktop's keyring (the Secret Service), one entry per key under the service
// name given here ("ChatKAL"). The asynchronous calls return at once and answer on the caller's
// thread (which runs a Qt event loop) when the keyring has answered, or with failure once the
// time bound has passed, whichever comes first: a keyring that shows its unlock prompt, or
// never answers, holds up nothing. Answers due after the store is gone are dropped. The plain
// calls wait for the same answers in a local event loop. Nothing is ever written anywhere
// else, and neither the secret nor the keyring's answer is logged.
class KeychainSecretStore : public SecretStore {
public:
    // Long enough to unlock the keyring at its prompt.
    static constexpr int kDefaultTimeoutMs = 60000;

    explicit KeychainSecretStore(QString service, int timeoutMs = kDefaultTimeoutMs);
    ~KeychainSecretStore() override;

    bool Write(const std::string& key, const std::string& secret) override;
    // Nothing when the key has no entry or the keyring cannot be reached.
    std::optional<std::string> Read(const std::string& key) override;
    // True when the key has no entry afterwards (also when it had none).
    bool Remove(const std::string& key) override;

    void WriteAsync(const std::string& key, const std::string& secret, Done done) override;
    void ReadAsync(const std::string& key, ReadDone done) override;
    void RemoveAsync(const std::string& key, Done done) override;

    QString Service() const { return service_; }

private:
    QString service_;
    int timeoutMs_;
    // Receives the keyring's answers; going with the store, it takes late answers with it.
    std::unique_ptr<QObject> context_;
};

}  // namespace kal
