/*
 * Checks how the device settings are read from AVSet.ini: defaults, parsing, and which of two
 * folders the file is taken from. Before each test the fixture makes an empty temporary tree and
 * points KAL_DATA_DIR and the program folder into it; afterwards it puts the variable back, clears
 * the program folder and deletes the tree. The tests write the files they need and compare the
 * values read.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "avengine/AVSet.h"
#include "platform/base/Folders.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// A data folder (KAL_DATA_DIR) and a program folder of the test's own, put back afterwards.
class AVSetFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string, and `tmpl` holds the
        // real path only after the call.
        std::string tmpl = (fs::temp_directory_path() / "kal-avset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "program");
        // Left empty when the variable was not set, so that TearDown unsets it instead of leaving
        // it set to an empty text.
        if (const char* v = std::getenv("KAL_DATA_DIR")) savedData_ = v;
        ::setenv("KAL_DATA_DIR", (root_ / "data").c_str(), 1);
        Folders::SetProgramDir(root_ / "program");
    }
    void TearDown() override {
        if (savedData_) {
            ::setenv("KAL_DATA_DIR", savedData_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        Folders::SetProgramDir({});
        fs::remove_all(root_);
    }
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path DataFile() const { return root_ / "data" / "AVSet.ini"; }
    fs::path ProgramFile() const { return root_ / "program" / "AVSet.ini"; }

    fs::path root_;
    std::optional<std::string> savedData_;
};

void ExpectValues(const AVSetValues& v, const int (&expected)[9]) {
    // Callers list their nine numbers in this order. Without a file the first five are 0 and the
    // last four -1.
    const int actual[9] = {v.VideoDrvIndex,  v.AudioInDrvIndex, v.AudioOutDrvIndex,
                           v.AudioInMixerID, v.AudioOutMixerID, v.Rec_MicIndex,
                           v.Rec_MixIndex,   v.Out_WaveIndex,   v.Out_MicIndex};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(actual[i], expected[i]) << "value " << i;
}

TEST_F(AVSetFolders, WithoutAnyFileEveryKeyTakesItsDefault) {
    ExpectValues(ReadAVSet(), {0, 0, 0, 0, 0, -1, -1, -1, -1});
    EXPECT_EQ(ReadVideoDrvIndex(), 0);
    EXPECT_EQ(AVSetPath(), ProgramFile());
}

TEST_F(AVSetFolders, ReadsEveryKeyOfTheSection) {
    // The foreign section comes first with a 9 that must not be picked up, and the lower-case
    // names must match all the same.
    Write(DataFile(),
          "[Other]\nVideoDrvIndex=9\n"
          "[avset]\nvideodrvindex=2\nAudioInDrvIndex=3\nAudioOutDrvIndex=4\n"
          "AudioInMixerID=5\nAudioOutMixerID=6\nRec_MicIndex=7\nRec_MixIndex=8\n"
          "Out_WaveIndex=9\nOut_MicIndex=10\n");
    ExpectValues(ReadAVSet(), {2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(ReadVideoDrvIndex(), 2);
}

TEST_F(AVSetFolders, WhatTheWizardWritesLeavesTheOtherKeysAtTheirDefaults) {
    // The wizard writes list index minus 1: "no device" is -1.
    Write(DataFile(), "[AVSet]\nVideoDrvIndex=-1\nAudioInDrvIndex=1\nAudioOutDrvIndex=0\n");
    ExpectValues(ReadAVSet(), {-1, 1, 0, 0, 0, -1, -1, -1, -1});
    EXPECT_EQ(ReadVideoDrvIndex(), -1);
}

TEST_F(AVSetFolders, ANonNumericValueTakesTheDefault) {
    // A word, an empty value and digits with a letter behind them: "3x" must not be read as 3.
    Write(DataFile(), "[AVSet]\nVideoDrvIndex=camera\nRec_MicIndex=\nOut_MicIndex=3x\n");
    ExpectValues(ReadAVSet(), {0, 0, 0, 0, 0, -1, -1, -1, -1});
}

TEST_F(AVSetFolders, TheDataFolderCopyComesBeforeTheInstalledOne) {
    Write(ProgramFile(), "[AVSet]\nVideoDrvIndex=4\n");
    EXPECT_EQ(AVSetPath(), ProgramFile());
    EXPECT_EQ(ReadVideoDrvIndex(), 4);

    // The program folder's copy with its 4 is still there, so reading 1 proves the precedence, and
    // that the path is looked up again on each call.
    Write(DataFile(), "[AVSet]\nVideoDrvIndex=1\n");
    EXPECT_EQ(AVSetPath(), DataFile());
    EXPECT_EQ(ReadVideoDrvIndex(), 1);
}

TEST_F(AVSetFolders, ReadsANamedFile) {
    const fs::path other = root_ / "elsewhere.ini";
    Write(other, "[AVSet]\nOut_WaveIndex=2\n");
    EXPECT_EQ(ReadAVSet(other).Out_WaveIndex, 2);
    // An absent file gives the defaults, not an error.
    EXPECT_EQ(ReadAVSet(root_ / "absent.ini").Out_WaveIndex, -1);
}

}  // namespace
}  // namespace kal
