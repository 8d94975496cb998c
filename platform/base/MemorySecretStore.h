#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/base/SecretStore.h"

namespace kal {

// Secrets held in memory only, gone with the process: for the programs' test hooks, which must
// not touch the desktop's keyring.
class MemorySecretStore final : public SecretStore {
public:
    bool Write(const std::string& key, const std::string& secret) override {
        secrets_[key] = secret;
        return true;
    }
    std::optional<std::string> Read(const std::string& key) override {
        const auto it = secrets_.find(key);
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& key) override { return secrets_.erase(key) > 0; }

private:
    std::map<std::string, std::string> secrets_;
};

}  // namespace kal
