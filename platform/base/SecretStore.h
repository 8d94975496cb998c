#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kal {

// Where the programs keep secrets that must survive a restart (saved passwords): the desktop's
// keyring, never a file of our own. Keys name the secret; values are never logged.
//
// A keyring may hold a call for as long as its own unlock prompt stands, so windows use the
// asynchronous forms: they return at once and call `done` later on the caller's thread, within
// the store's time bound. The plain forms give the same answers and wait for them.
class SecretStore {
public:
    using Done = std::function<void(bool ok)>;
    using ReadDone = std::function<void(std::optional<std::string> secret)>;

    virtual ~SecretStore() = default;
    virtual bool Write(const std::string& key, const std::string& secret) = 0;
    virtual std::optional<std::string> Read(const std::string& key) = 0;
    virtual bool Remove(const std::string& key) = 0;

    // A store that answers at once (memory, tests) answers these inside the call.
    virtual void WriteAsync(const std::string& key, const std::string& secret, Done done) {
        const bool ok = Write(key, secret);
        if (done) done(ok);
    }
    virtual void ReadAsync(const std::string& key, ReadDone done) {
        std::optional<std::string> secret = Read(key);
        if (done) done(std::move(secret));
    }
    virtual void RemoveAsync(const std::string& key, Done done) {
        const bool ok = Remove(key);
        if (done) done(ok);
    }
};

}  // namespace kal
