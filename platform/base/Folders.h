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

// Files that hold user data are owner-only (0600) from the moment they exist, whatever the
// umask, the folder's mode or its default ACL says.

// Creates `file` empty and owner-only unless something is there already, which is left as it
// is. For stores that a library opens by name (the history database): the library then finds a
// private file and gives its side files (journal, WAL) the same mode. A link at that path is
// not followed. False when nothing usable is there afterwards (errno tells why).
bool CreatePrivateFile(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `file`, created owner-only, syncs it and renames it
// over `file`: readers see the old content or the new, never half. A file that is replaced
// keeps its mode; a new one is 0600. False, with nothing left behind, when it fails.
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace kal::Folders
