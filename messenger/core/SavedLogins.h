#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/SecretStore.h"

namespace kal {

// --- the recent login ids (Login.dat) ---

inline constexpr std::string_view kLoginIdsFileName = "Login.dat";
inline constexpr std::size_t kMaxLoginIds = 10;

// Login.dat in the data folder, shared by every user of this account on the machine.
std::filesystem::path LoginIdsFile();

// Empties the list and, when the file exists, fills it with the file's lines, newest first
// (line ends removed, empty lines skipped).
void LoadLoginIds(const std::filesystem::path& file, std::vector<std::string>& list);

// Puts the decimal id first in the list (moving it when present), keeps the first
// kMaxLoginIds lines and saves the list to the file, one line each ended by CR LF. Throws
// std::filesystem::filesystem_error when the file cannot be written; the file is replaced
// whole or not at all.
void AddLoginId(std::uint32_t userId, const std::filesystem::path& file,
                std::vector<std::string>& list);

// --- the remembered password ---
// A password is remembered in the desktop's secret store only, never in a file of ours.

// Capacity of the password field of the own user record, in GBK bytes.
inline constexpr std::size_t kSavedPasswordCapacity = 32;

// The secret store's key for a user's password.
std::string SavedPasswordKey(std::uint32_t userId);

// After a login (and when the own user's details are saved): keeps the password as typed while
// "记住密码" (savePwd) is on; with it off, or for an empty password, forgets any kept one.
// False when the store refused.
bool SaveOwnPassword(SecretStore& store, std::uint32_t userId, std::string_view password,
                     bool savePwd);
// The same without waiting for the store (for windows): `done` gets whether the store did it.
void SaveOwnPasswordAsync(SecretStore& store, std::uint32_t userId, std::string_view password,
                          bool savePwd, SecretStore::Done done);

// Reads the remembered password of a user into `password`, cut to kSavedPasswordCapacity;
// true when there was one. Never throws; on false `password` is left as it was.
bool LoadSavedPassword(SecretStore& store, std::uint32_t userId, std::string& password) noexcept;
// The same without waiting for the store (for windows): `done` gets the cut password, or
// nothing when there is none or the store failed.
void LoadSavedPasswordAsync(SecretStore& store, std::uint32_t userId,
                            std::function<void(std::optional<std::string>)> done);

}  // namespace kal
