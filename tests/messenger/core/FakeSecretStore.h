#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/SecretStore.h"

namespace kal::test {

// An in-memory secret store that also records every call.
class FakeSecretStore final : public SecretStore {
public:
    struct Call {
        std::string Op;  // "Write", "Read" or "Remove"
        std::string Key;
        std::string Secret;  // for Write
    };

    bool Write(const std::string& key, const std::string& secret) override {
        calls.push_back({"Write", key, secret});
        if (failWrites) return false;
        secrets[key] = secret;
        return true;
    }
    std::optional<std::string> Read(const std::string& key) override {
        calls.push_back({"Read", key, {}});
        if (throwOnRead) throw std::runtime_error("keyring locked");
        const auto found = secrets.find(key);
        if (found == secrets.end()) return std::nullopt;
        return found->second;
    }
    bool Remove(const std::string& key) override {
        calls.push_back({"Remove", key, {}});
        return secrets.erase(key) > 0;
    }

    std::map<std::string, std::string> secrets;
    std::vector<Call> calls;
    bool failWrites = false;
    bool throwOnRead = false;
};

}  // namespace kal::test
