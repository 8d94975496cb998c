/*
 * Checks the list of login ids kept in the LoginID section of a file, under number keys from 0
 * with the newest first. Saving writes the section anew without gaps, deleting leaves a gap, and
 * loading reads across it in key order. Each test has its own data folder, so the lists do not
 * mix.
 */
#include <gtest/gtest.h>

#include "RoomFolders.h"
#include "chatroom/hall/LoginInfo.h"
#include "platform/base/IniFile.h"

namespace kal::room::test {
namespace {

class LoginInfoTest : public RoomFolders {
protected:
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        LoadLoginIDs(File(), ids);
        return ids;
    }
    std::filesystem::path File() const { return LoginInfoFile(); }
};

TEST_F(LoginInfoTest, TheFileLivesInTheDataFolderAndAMissingOneListsNothing) {
    EXPECT_EQ(File(), DataFolder() / "LoginInfo.dat");
    std::vector<std::string> ids = {"kept"};
    // The list is filled beforehand to show that a missing file leaves it as it was.
    LoadLoginIDs(File(), ids);
    EXPECT_EQ(ids, std::vector<std::string>{"kept"});
}

// The file after one login, for the ids it held before.
TEST_F(LoginInfoTest, ALoginPutsItsIdFirstWithoutDuplicatesOrLeftOverKeys) {
    struct Case {
        const char* before;
        const char* id;
        const char* after;  // the section as written
    };
    // In the third row id 2 moves to the front and 1 and 3 keep their order behind it. In the last
    // row blanks are trimmed on both sides, so " 7" matches the stored " 7 " and is not added
    // twice.
    const Case cases[] = {
        {"", "5", "0=5\n"},
        {"0=1\n1=2\n", "3", "0=3\n1=1\n2=2\n"},
        {"0=1\n1=2\n2=3\n", "2", "0=2\n1=1\n2=3\n"},
        {"0=1\n1=2\n", "1", "0=1\n1=2\n"},
        // A gap that a deleted id left: no stale copy of B stays behind under key 3.
        {"0=A\n1=B\n3=D\n", "B", "0=B\n1=A\n2=D\n"},
        {"0= 7 \n1=8\n", " 7", "0=7\n1=8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.id);
        // Each row starts without a file; an empty `before` therefore tests the first login ever.
        std::filesystem::remove(File());
        if (*c.before) WriteText(File(), std::string("[LoginID]\n") + c.before);
        ASSERT_TRUE(SaveLoginID(File(), c.id));
        EXPECT_EQ(ReadText(File()), std::string("[LoginID]\n") + c.after);
    }
}

TEST_F(LoginInfoTest, TwelveLoginsLeaveTheLastTenNewestFirst) {
    // The eleventh and twelfth logins push out ids 1 and 2.
    for (int id = 1; id <= 12; ++id) ASSERT_TRUE(SaveLoginID(File(), std::to_string(id)));
    EXPECT_EQ(Ids(),
              (std::vector<std::string>{"12", "11", "10", "9", "8", "7", "6", "5", "4", "3"}));
}

TEST_F(LoginInfoTest, DeletingAnIdLeavesTheOthersUnderTheirKeys) {
    // Saved in reverse, so the file holds 0=1, 1=2, 2=3, 3=4, and deleting id 2 removes key 1.
    for (const char* id : {"4", "3", "2", "1"}) SaveLoginID(File(), id);
    EXPECT_TRUE(DeleteLoginID(File(), " 2 "));
    const IniFile ini(File());
    EXPECT_FALSE(ini.ValueExists("LoginID", "1"));
    EXPECT_EQ(ini.ReadString("LoginID", "2", ""), "3");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "3", "4"}));
    // An unknown or empty id reports false and leaves the list alone.
    EXPECT_FALSE(DeleteLoginID(File(), "9"));
    EXPECT_FALSE(DeleteLoginID(File(), ""));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "3", "4"}));
}

}  // namespace
}  // namespace kal::room::test
