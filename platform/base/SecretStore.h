#pragma once

#include <optional>
#include <string>

namespace kal {

// Where the programs keep secrets that must survive a restart (saved passwords): the desktop's
// keyring, never a file of our own. Keys name the secret; values are never logged.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual bool Write(const std::string& key, const std::string& secret) = 0;
    virtual std::optional<std::string> Read(const std::string& key) = 0;
    virtual bool Remove(const std::string& key) = 0;
};

}  // namespace kal
