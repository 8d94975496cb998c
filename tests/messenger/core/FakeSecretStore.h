#pragma once

#include <functional>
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
        // Logged before the failure switch is looked at, so a refused write still shows up in
        // calls while secrets stays unchanged.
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

    // With holdAnswers the asynchronous writes and removals answer only at ReleaseAnswers(), as
    // a keyring does while its unlock prompt stands.
    void WriteAsync(const std::string& key, const std::string& secret, Done done) override {
        // Captures copies, because a held answer outlives the caller's arguments. The write itself
        // also waits, so failWrites counts as it stands at release.
        Hold([this, key, secret, done] {
            const bool ok = Write(key, secret);
            if (done) done(ok);
        });
    }
    void RemoveAsync(const std::string& key, Done done) override {
        Hold([this, key, done] {
            const bool ok = Remove(key);
            if (done) done(ok);
        });
    }
    void ReleaseAnswers() {
        // The queue is emptied before the answers run: one that starts another held call adds to
        // the fresh list, not to the one being walked, and waits for the next release.
        auto answers = std::move(held);
        held.clear();
        for (auto& answer : answers) answer();
    }

    std::map<std::string, std::string> secrets;
    std::vector<Call> calls;
    std::vector<std::function<void()>> held;
    bool failWrites = false;
    bool throwOnRead = false;
    bool holdAnswers = false;

private:
    void Hold(std::function<void()> answer) {
        if (holdAnswers) {
            held.push_back(std::move(answer));
        } else {
            answer();
        }
    }
};

}  // namespace kal::test
