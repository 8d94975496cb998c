#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The ids recently logged in to the hall, in LoginInfo.dat: an ini file with one section
// LoginID whose keys "0" to "9" each hold a decimal id, the most recent under "0".
namespace kal::room {

inline constexpr std::string_view kLoginInfoFileName = "LoginInfo.dat";
inline constexpr int kMaxLoginIDs = 10;

// LoginInfo.dat in the data folder.
std::filesystem::path LoginInfoFile();

// Appends the ids under keys "0" to "9", in that order, skipping empty ones (and so the gaps
// that DeleteLoginID leaves). A missing file appends nothing.
void LoadLoginIDs(const std::filesystem::path& file, std::vector<std::string>& list);

// After a registered user's hall login: id under "0", then the other ids in their order under
// "1" to "9"; older ones are dropped. The section is written whole, so the file holds at most
// ten distinct ids and no key left over from before. False when the file cannot be written.
bool SaveLoginID(const std::filesystem::path& file, std::string_view id);

// Removes the key whose value is id (both trimmed); the other keys keep their numbers. True
// when it was found and the file saved.
bool DeleteLoginID(const std::filesystem::path& file, std::string_view id);

}  // namespace kal::room
