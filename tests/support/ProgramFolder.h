#pragma once

// A program folder of a test's own for one installed program: the program finds its folder
// through its own executable, and would start the other programs it finds there (the chat room
// after every login, the setup wizard), which a test must not leave running. The folder holds
// the program itself and everything installed beside it except the other programs.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kal::test {

// Another program of the installation: an executable file without an extension (the shared
// key library, "kalvo_C.key", is data to the programs and stays).
inline bool IsInstalledProgram(const std::filesystem::directory_entry& entry) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.path().has_extension()) return false;
    const fs::perms p = entry.status(ec).permissions();
    return (p & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
           fs::perms::none;
}

// Lays out `folder` (created when missing) from the installation at `installed`: `program` as a
// hard link (a symbolic link would lead the program back to the installation; a copy where the
// two folders lie on different file systems), every other folder as a symbolic link and every
// other file that is not a program as a copy (what the program writes to its settings stays in
// the test). The path of the program in the folder; empty when it could not be placed.
inline std::filesystem::path MakeProgramFolder(const std::filesystem::path& installed,
                                               const std::filesystem::path& folder,
                                               const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path target = folder / program;
    fs::create_hard_link(installed / program, target, ec);
    if (ec && !fs::copy_file(installed / program, target, ec)) return {};
    for (const fs::directory_entry& entry : fs::directory_iterator(installed, ec)) {
        const fs::path name = entry.path().filename();
        if (name == program || IsInstalledProgram(entry)) continue;
        if (entry.is_directory(ec)) {
            fs::create_directory_symlink(entry.path(), folder / name, ec);
        } else {
            fs::copy_file(entry.path(), folder / name, ec);
        }
    }
    return target;
}

// A fresh folder in `parent` for MakeProgramFolder (put it in the build tree, beside the
// installation, so that the hard link works); empty when none could be made.
inline std::filesystem::path MakeTempFolder(const std::filesystem::path& parent,
                                            const std::string& prefix) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace kal::test
