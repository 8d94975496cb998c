/*
 * Checks where Keys looks for its file, how long it holds what it read and what it reports for a
 * missing key. The fixture writes a Keys.ini into a folder of its own, and a test names that file
 * through SetFile or its folder through Folders::SetProgramDir. Both settings are shared by the
 * whole process, so a test sets them before it reads, and they are cleared when it ends. The last
 * two tests read the Keys.ini in the folder that KAL_TEST_BIN_DIR names.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/Folders.h"
#include "platform/base/Keys.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

class KeysFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        Keys::SetFile({});
        Folders::SetProgramDir({});
        fs::remove_all(dir_);
    }
    fs::path Write(const std::string& text) {
        const fs::path path = dir_ / "Keys.ini";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

TEST_F(KeysFile, ReadsKeysFromTheProgramFolder) {
    Write("; test keys\n[keys]\nHexString = secret-one \nRoomKey=abc=def\n");
    Folders::SetProgramDir(dir_);
    // An empty path means no file of its own: Keys then takes Keys.ini from the program folder.
    Keys::SetFile({});
    EXPECT_EQ(Keys::Value("HexString"), "secret-one");
    EXPECT_EQ(Keys::HexStringKey(), "secret-one");
    EXPECT_EQ(Keys::Value("roomkey"), "abc=def");
}

TEST_F(KeysFile, KeepsWhatItReadUntilTheFileIsSetAgain) {
    const fs::path path = Write("[Keys]\nHexString=first\n");
    Keys::SetFile(path);
    EXPECT_EQ(Keys::HexStringKey(), "first");
    Write("[Keys]\nHexString=second\n");
    EXPECT_EQ(Keys::HexStringKey(), "first");
    // Setting the same path again is enough to drop the values held in memory.
    Keys::SetFile(path);
    EXPECT_EQ(Keys::HexStringKey(), "second");
}

TEST_F(KeysFile, MissingKeyNamesTheKeyButNoValue) {
    const std::string value = "TOP-SECRET-VALUE";
    // The value of another key, an empty one, and one in the wrong section.
    Keys::SetFile(
        Write("[Keys]\nHexString=" + value + "\nEmpty=\n[Other]\nRoomKey=" + value + "\n"));
    // RoomKey exists only under [Other], and Empty has no text after the "="; both count as
    // missing.
    for (const char* name : {"RoomKey", "Empty"}) {
        try {
            Keys::Value(name);
            // Unlike FAIL, this does not leave the test, so the second name is still tried.
            ADD_FAILURE() << name << " should be missing";
        } catch (const KeyMissing& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(name), std::string::npos) << message;
            // The message may end up in a log, so it must not repeat what the file holds.
            EXPECT_EQ(message.find(value), std::string::npos) << message;
        }
    }
}

TEST_F(KeysFile, MissingFileThrowsNamingTheKey) {
    // Setting a file that does not exist is no error; the exception comes when a key is asked for.
    Keys::SetFile(dir_ / "absent" / "Keys.ini");
    EXPECT_THROW(Keys::HexStringKey(), KeyMissing);
    try {
        Keys::Value("DbPassword");
        ADD_FAILURE() << "a missing file has no keys";
    } catch (const KeyMissing& e) {
        EXPECT_NE(std::string(e.what()).find("DbPassword"), std::string::npos) << e.what();
    }
}

TEST(Keys, ShippedFileHoldsTheHexStringKey) {
    const char* binDir = std::getenv("KAL_TEST_BIN_DIR");
    if (!binDir) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
    Keys::SetFile(fs::path(binDir) / "Keys.ini");
    // Only the length is compared, so a failure prints no key.
    EXPECT_EQ(Keys::HexStringKey().size(), 13u);
    Keys::SetFile({});
}

TEST(Keys, ShippedFileHoldsTheKeysOfTheChatRoomLaunchWords) {
    const char* binDir = std::getenv("KAL_TEST_BIN_DIR");
    if (!binDir) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
    Keys::SetFile(fs::path(binDir) / "Keys.ini");
    EXPECT_EQ(Keys::LaunchIdWordKey().size(), 12u);
    EXPECT_EQ(Keys::LaunchPwdWordKey().size(), 6u);
    Keys::SetFile({});
}

}  // namespace
}  // namespace kal
