/*
 * Builds a temporary folder tree and points KAL_DATA_DIR and the program folder at it for as long
 * as the object lives. The destructor restores the variable, clears the program folder and deletes
 * the tree. Both settings belong to the whole process, so keep one instance alive at a time,
 * created before the code that reads them.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/base/Folders.h"

namespace kal::test {

// A data folder and a program folder of the test's own, for AVSet.ini.
class WizardFolders {
public:
    WizardFolders() {
        // Process id plus counter keeps parallel runs and successive tests apart; remove_all then
        // clears leftovers of an earlier process with the same id.
        root_ = std::filesystem::temp_directory_path() /
                ("kal-wizard-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "program");
        std::filesystem::create_directories(root_ / "data");
        const char* before = ::getenv("KAL_DATA_DIR");
        // Stays empty when the variable was unset, so the destructor can tell that from an empty
        // value.
        if (before) saved_ = before;
        ::setenv("KAL_DATA_DIR", (root_ / "data").c_str(), 1);
        Folders::SetProgramDir(root_ / "program");
    }
    ~WizardFolders() {
        Folders::SetProgramDir({});
        saved_ ? ::setenv("KAL_DATA_DIR", saved_->c_str(), 1) : ::unsetenv("KAL_DATA_DIR");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(root_, ignored);
    }
    WizardFolders(const WizardFolders&) = delete;
    WizardFolders& operator=(const WizardFolders&) = delete;

    std::filesystem::path DataAVSet() const { return root_ / "data" / "AVSet.ini"; }
    std::filesystem::path ProgramAVSet() const { return root_ / "program" / "AVSet.ini"; }

    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& file) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static inline int count_ = 0;
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};

}  // namespace kal::test
