/*
 * Drives the one-key writers on folders of the test's own and compares the resulting file as whole
 * text, so key order, line ends and comments count as much as the values. A WizardFolders object
 * comes first in each test, because it names the files that are prepared and read back. The cases
 * start from no file, from one in the data folder and from one in the program folder only.
 */
#include <gtest/gtest.h>

#include "avengine/AVSet.h"
#include "wizard/AVSetWrite.h"
#include "wizard/WizardFolders.h"

namespace kal {
namespace {

using test::WizardFolders;

TEST(AVSetWrite, WritesTheThreeKeysIntoTheDataFolderWhereTheReadersLookFirst) {
    WizardFolders folders;
    ASSERT_TRUE(WriteVideoDrvIndex(2));
    ASSERT_TRUE(WriteAudioInDrvIndex(-1));
    ASSERT_TRUE(WriteAudioOutDrvIndex(0));
    EXPECT_EQ(WizardFolders::Read(folders.DataAVSet()),
              "[AVSet]\nVideoDrvIndex=2\nAudioInDrvIndex=-1\nAudioOutDrvIndex=0\n");
    EXPECT_EQ(AVSetPath(), folders.DataAVSet());
    EXPECT_EQ(ReadVideoDrvIndex(), 2);
    EXPECT_FALSE(std::filesystem::exists(folders.ProgramAVSet()));
}

TEST(AVSetWrite, KeepsEveryOtherSectionKeyAndCommentInItsPlace) {
    WizardFolders folders;
    WizardFolders::Write(folders.DataAVSet(),
                         "; the device choice\n[Other]\nA=1\n\n[AVSet]\nAudioInMixerID=3\n"
                         "; chosen by hand\nVideoDrvIndex=7\nRec_MicIndex=2\n");
    // A key that exists changes on its own line; the two missing ones are appended to the end of
    // [AVSet] in the order of these calls.
    ASSERT_TRUE(WriteVideoDrvIndex(-1));
    ASSERT_TRUE(WriteAudioInDrvIndex(-1));
    ASSERT_TRUE(WriteAudioOutDrvIndex(-1));
    EXPECT_EQ(WizardFolders::Read(folders.DataAVSet()),
              "; the device choice\n[Other]\nA=1\n\n[AVSet]\nAudioInMixerID=3\n"
              "; chosen by hand\nVideoDrvIndex=-1\nRec_MicIndex=2\nAudioInDrvIndex=-1\n"
              "AudioOutDrvIndex=-1\n");
    const AVSetValues read = ReadAVSet();
    EXPECT_EQ(read.AudioInMixerID, 3);
    EXPECT_EQ(read.Rec_MicIndex, 2);
}

TEST(AVSetWrite, StartsFromTheInstalledCopyAndLeavesItUntouched) {
    WizardFolders folders;
    const std::string installed = "[AVSet]\nAudioOutMixerID=4\nVideoDrvIndex=0\n";
    WizardFolders::Write(folders.ProgramAVSet(), installed);
    // The write carries AudioOutMixerID=4 over into the new data copy, so a reader that finds that
    // copy first loses no setting.
    ASSERT_TRUE(WriteVideoDrvIndex(1));
    EXPECT_EQ(WizardFolders::Read(folders.ProgramAVSet()), installed);
    EXPECT_EQ(WizardFolders::Read(folders.DataAVSet()),
              "[AVSet]\nAudioOutMixerID=4\nVideoDrvIndex=1\n");
    EXPECT_EQ(ReadAVSet().AudioOutMixerID, 4);
}

}  // namespace
}  // namespace kal
