/*
 * Forwards registry-style reads and writes to one IniFile member, with the key path serving as
 * section name.
 */
#include "platform/base/Registry.h"

#include "platform/base/Folders.h"

namespace kal {

std::filesystem::path Registry::File() { return Folders::DataDir() / "Registry.ini"; }

Registry::Registry() : Registry(File()) {}

Registry::Registry(std::filesystem::path file) : ini_(std::move(file)) {}

bool Registry::KeyExists(std::string_view key) const { return ini_.SectionExists(key); }

std::optional<std::string> Registry::ReadString(std::string_view key, std::string_view name) const {
    // Tested first because the empty default below could not tell a missing value from one that is
    // stored empty.
    if (!ini_.ValueExists(key, name)) return std::nullopt;
    return ini_.ReadString(key, name, "");
}

void Registry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    ini_.WriteString(key, name, value);
}

bool Registry::Save() const { return ini_.Save(); }

}  // namespace kal
