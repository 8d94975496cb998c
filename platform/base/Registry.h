#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/IniFile.h"

namespace kal {

// What stands in for the current user's registry: one ini file, "Registry.ini" in the data
// folder, a section per key path (e.g. "Software\KALGame\Joynest") holding its string values.
// Companion programs leave their keys there when they are installed; the clients only read them.
// Key paths and value names match without regard to ASCII case, as the registry's do.
class Registry {
public:
    // The registry file; throws std::filesystem::filesystem_error when the data folder cannot
    // be made.
    static std::filesystem::path File();

    // Reads File(). A missing file is an empty registry.
    Registry();
    explicit Registry(std::filesystem::path file);

    // Whether the key can be opened for reading (it exists, with or without values).
    bool KeyExists(std::string_view key) const;
    // The value, or nothing when the key or the value is missing.
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;

    // Creates the key when it is missing; kept in memory until Save().
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    bool Save() const;

private:
    IniFile ini_;
};

}  // namespace kal
