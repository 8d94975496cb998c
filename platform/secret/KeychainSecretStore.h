#pragma once

#include <QString>
#include <optional>
#include <string>

#include "platform/base/SecretStore.h"

namespace kal {

// Secrets in the desktop's keyring (the Secret Service), one entry per key under the service
// name given here ("ChatKAL"). Each call waits for the keyring, running a local event loop, so
// it must come from a thread with a Qt event loop (the main thread). A call that fails or takes
// longer than the time-out reports failure; nothing is ever written anywhere else, and neither
// the secret nor the keyring's answer is logged.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr int kDefaultTimeoutMs = 20000;

    explicit KeychainSecretStore(QString service, int timeoutMs = kDefaultTimeoutMs);

    bool Write(const std::string& key, const std::string& secret) override;
    // Nothing when the key has no entry or the keyring cannot be reached.
    std::optional<std::string> Read(const std::string& key) override;
    // True when the key has no entry afterwards (also when it had none).
    bool Remove(const std::string& key) override;

    QString Service() const { return service_; }

private:
    QString service_;
    int timeoutMs_;
};

}  // namespace kal
