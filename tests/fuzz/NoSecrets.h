#pragma once

// A desktop secret store that keeps nothing, for the fuzz targets that build a whole engine:
// a remembered password never enters the inputs they explore.

#include <optional>
#include <string>

#include "platform/base/SecretStore.h"

namespace kal::fuzz {

class NoSecrets final : public kal::SecretStore {
public:
    bool Write(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
    bool Remove(const std::string&) override { return false; }
};

}  // namespace kal::fuzz
