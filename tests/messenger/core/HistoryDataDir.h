/*
 * A test fixture that points KAL_DATA_DIR at a fresh temporary folder, so code under test that
 * follows the variable does not touch the user's own data. SetUp creates the folder and remembers
 * the old setting; TearDown restores it and deletes the whole tree. The path helpers and
 * byte-exact file helpers let tests place and inspect files there. The environment belongs to the
 * whole process, so tests using this must not run in parallel threads.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kal::test {

// A data folder of the test's own (KAL_DATA_DIR), put back afterwards.
class HistoryDataDir : public ::testing::Test {
public:
    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        // An ofstream creates no folders, so the parents must exist first.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kal-history-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string, whose content is
        // the real path only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // Copied into a string, because the pointer from getenv may go stale with the setenv
        // below. Left empty, it records that the variable was not set at all, which TearDown
        // restores by unsetting it.
        if (const char* v = std::getenv("KAL_DATA_DIR")) savedData_ = v;
        ::setenv("KAL_DATA_DIR", DataDir().c_str(), 1);
    }
    void TearDown() override {
        if (savedData_) {
            ::setenv("KAL_DATA_DIR", savedData_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path DataDir() const { return root_ / "data"; }
    std::filesystem::path UserFolder(std::uint32_t id) const {
        return DataDir() / std::to_string(id);
    }
    std::filesystem::path HistoryFile(std::uint32_t id) const {
        return UserFolder(id) / "kalChat.dat";
    }

    // Files in `folder` whose names start with `prefix`.
    static std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& folder,
                                                                const std::string& prefix) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Searching backwards from position 0 can match only at the very start of the name.
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    std::filesystem::path root_;
    std::optional<std::string> savedData_;
};

}  // namespace kal::test
