#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/Folders.h"
#include "platform/base/Keys.h"

namespace kal::test {

// A data folder (KAL_DATA_DIR), a program folder and a Keys.ini of the test's own, all put
// back afterwards.
class ConfigFolders : public ::testing::Test {
protected:
    // This test's hex string key (13 bytes, of the installation key's form).
    static constexpr const char* kHexKey = "Tst$%key+=~?z";

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kal-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(ProgramDir());
        if (const char* v = std::getenv("KAL_DATA_DIR")) savedData_ = v;
        ::setenv("KAL_DATA_DIR", DataDir().c_str(), 1);
        Folders::SetProgramDir(ProgramDir());
        SetKeysFile(std::string("[Keys]\nHexString=") + kHexKey + "\n");
    }
    void TearDown() override {
        if (ownRuntime_) {
            if (savedRuntime_) {
                ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
            } else {
                ::unsetenv("XDG_RUNTIME_DIR");
            }
        }
        if (savedData_) {
            ::setenv("KAL_DATA_DIR", savedData_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        Folders::SetProgramDir({});
        Keys::SetFile({});
        std::filesystem::remove_all(root_);
    }

    // Window tests: the build's pictures (the conversation blocks' among them), skin and sounds
    // appear in the test's program folder.
    void LinkInstalledData() {
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        if (!bin) return;
        for (const char* folder : {"Picture", "Images", "Skin", "Music"}) {
            std::error_code ec;
            std::filesystem::create_directory_symlink(std::filesystem::path(bin) / folder,
                                                      ProgramDir() / folder, ec);
        }
    }

    // Window tests: local endpoints live in a runtime folder of the test's own (put back by
    // TearDown).
    void UseOwnRuntimeDir() {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = v;
        const std::filesystem::path run = root_ / "run";
        std::filesystem::create_directories(run);
        ::chmod(run.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ownRuntime_ = true;
    }

    void SetKeysFile(const std::string& text) {
        Write(root_ / "Keys.ini", text);
        Keys::SetFile(root_ / "Keys.ini");
    }
    static void Write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path DataDir() const { return root_ / "data"; }
    std::filesystem::path ProgramDir() const { return root_ / "program"; }

    std::filesystem::path root_;
    std::optional<std::string> savedData_;
    std::optional<std::string> savedRuntime_;
    bool ownRuntime_ = false;
};

}  // namespace kal::test
