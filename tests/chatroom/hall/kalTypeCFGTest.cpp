/*
 * Checks how UserLevel.ini becomes two parallel lists, level names and welcome templates, plus
 * three colours. Each test writes the file or leaves it out, calls Load and then reads the fields
 * or asks WelcomeFor.
 */
#include <gtest/gtest.h>

#include "RoomFolders.h"
#include "chatroom/hall/kalTypeCFG.h"

namespace kal::room::test {
namespace {

class LevelConfigTest : public RoomFolders {};

TEST_F(LevelConfigTest, LevelsComeInFileOrderWithTheirTemplatesAndColours) {
    WriteText(ProgramFolder() / "UserLevel.ini",
              "[UserInRoom]\n普通会员=A %s %s %s %d\nVIP=B %s %s %s %d\n巡管=\n"
              "[BGCOLOR]\nGift=112233\nPriChat=AABBCC\n");
    TkalTypeCFG levels;
    levels.Load();
    EXPECT_EQ(levels.LevelNames, (std::vector<std::string>{"普通会员", "VIP", "巡管"}));
    // The third level has an empty template but still takes a slot, so index i means the same
    // level in both lists.
    EXPECT_EQ(levels.Welcomes, (std::vector<std::string>{"A %s %s %s %d", "B %s %s %s %d", ""}));
    // ASSERT stops the test here, because the next line dereferences the pointer. An unknown level
    // gives null, not an empty text.
    ASSERT_NE(levels.WelcomeFor("VIP"), nullptr);
    EXPECT_EQ(*levels.WelcomeFor("VIP"), "B %s %s %s %d");
    EXPECT_EQ(levels.WelcomeFor("游客"), nullptr);
    EXPECT_EQ(levels.GiftColor, "112233");
    EXPECT_EQ(levels.PubChatColor, "FFFFFF");
    EXPECT_EQ(levels.PriChatColor, "AABBCC");
    EXPECT_EQ(levels.ProgramDir, ProgramFolder().string() + "/");
}

TEST_F(LevelConfigTest, WithoutTheFileThereAreNoLevelsAndTheColoursAreWhite) {
    TkalTypeCFG levels;
    // The planted name shows that Load empties the lists even when there is no file to read.
    levels.LevelNames = {"stale"};
    levels.Load();
    EXPECT_TRUE(levels.LevelNames.empty());
    EXPECT_TRUE(levels.Welcomes.empty());
    EXPECT_EQ(levels.GiftColor, "FFFFFF");
    EXPECT_EQ(levels.PubChatColor, "FFFFFF");
    EXPECT_EQ(levels.PriChatColor, "FFFFFF");
}

}  // namespace
}  // namespace kal::room::test
