/*
 * Base fixture that keeps a test's files under a unique temporary root, with helpers to write and
 * read whole files. It redirects the program through settings of the whole process, so a derived
 * fixture must call this SetUp before its own work and this TearDown after it.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Folders.h"
#include "platform/base/Keys.h"

namespace kal::room::test {

inline void WriteText(const std::filesystem::path& file, std::string_view text) {
    // Needed because SetUp creates the program folder but not the data folder.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& file) {
    // A missing file reads as an empty string, not as an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program folder and a data folder of the test's own and the tests' installation keys, all
// put back afterwards.
class RoomFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kalroomXXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so root_ is taken from it
        // afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(ProgramFolder());
        // The optional keeps an unset variable apart from an empty one, so TearDown can restore
        // either.
        if (const char* v = std::getenv("KAL_DATA_DIR")) savedData_ = v;
        ::setenv("KAL_DATA_DIR", DataFolder().c_str(), 1);
        Folders::SetProgramDir(ProgramFolder());
        Keys::SetFile(KAL_TEST_KEYS);
    }
    void TearDown() override {
        Keys::SetFile({});
        Folders::SetProgramDir({});
        if (savedData_) {
            ::setenv("KAL_DATA_DIR", savedData_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        // With an error code the removal does not throw when a file cannot be deleted.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path ProgramFolder() const { return root_ / "program"; }
    std::filesystem::path DataFolder() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> savedData_;
};

}  // namespace kal::room::test
