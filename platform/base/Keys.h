#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kal {

// An installation key that Keys.ini does not hold. The message names the key, never a value.
class KeyMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fixed keys and passwords of the installation, from section [Keys] of Keys.ini in the
// program folder. Every program and server that must agree on one reads it from there.
// Values are secrets: never log them.
class Keys {
public:
    // The value of `name`; throws KeyMissing when the file or the key is missing or empty.
    // The file is read once and kept; safe from any thread.
    static std::string Value(std::string_view name);
    // Reads keys from another file from now on (tests); an empty path restores the default.
    static void SetFile(std::filesystem::path file);

    // The key of the hex string cipher.
    static std::string HexStringKey() { return Value("HexString"); }
    // The keys of the two words by which the messaging client hands the own identity to the
    // chat-room program.
    static std::string LaunchIdWordKey() { return Value("LaunchIdWord"); }
    static std::string LaunchPwdWordKey() { return Value("LaunchPwdWord"); }
};

}  // namespace kal
