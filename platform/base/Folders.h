#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where things live. The program folder holds the read-only installed data; what the programs
// write goes to the data folder, shared by both clients.
namespace kal::Folders {

// The folder of the running executable, unless a test set another.
std::filesystem::path ProgramDir();
// Overrides ProgramDir(); an empty path restores the executable's folder.
void SetProgramDir(std::filesystem::path dir);

// $KAL_DATA_DIR, else $XDG_DATA_HOME/kal, else $HOME/.local/share/kal. Created owner-only
// (0700) when missing. Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path DataDir();
// DataDir()/<user id>, created owner-only when missing.
std::filesystem::path UserDir(std::uint32_t userId);

// Reduces a name that came from another user to one harmless path component: no directory
// part ('/' or '\\'), no control characters, at most 200 bytes (cut on a UTF-8 boundary);
// "", "." and ".." become "_".
std::string SafeBaseName(std::string_view name);

// folder / SafeBaseName(name), or nothing if that would not lie inside folder.
std::optional<std::filesystem::path> InsideFolder(const std::filesystem::path& folder,
                                                  std::string_view name);

}  // namespace kal::Folders
