/*
 * Reads language tables in three ways and checks what the lookups give back. Text in memory shows
 * how entries are parsed and what a lookup yields when an entry is absent or malformed, a
 * nonexistent path must act as an empty table, and the installed table is read through the free
 * functions, which follow the program folder. That folder is shared state, so the last test has to
 * set it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "chatroom/room/LanguageRes.h"
#include "platform/base/Folders.h"

namespace kal::room {
namespace {

TEST(LanguageRes, TextsLinesAndTagsComeFromTheirSections) {
    const TLanguageRes table = TLanguageRes::FromText(
        "[Str]\n3001=欢迎表演\nx=not a number\n"
        "[Interesting]\n4001=拍拍|的肩膀\n4002=only before\n"
        "[Tag]\n1100=2001\n1200=oops\n");
    EXPECT_EQ(table.GetStr(3001), "欢迎表演");
    EXPECT_EQ(table.GetStr(3002), "");
    EXPECT_EQ(table.GetInterestingStrs(4001),
              (std::pair<std::string, std::string>{"拍拍", "的肩膀"}));
    EXPECT_EQ(table.GetInterestingStrs(4002),
              (std::pair<std::string, std::string>{"only before", ""}));
    EXPECT_EQ(table.GetInterestingStrs(4003), (std::pair<std::string, std::string>{}));
    EXPECT_EQ(table.GetTag(1100), 2001);
    // A value that is not a number reads as 0, just like the absent 2100 below, so 0 means there
    // is no tag.
    EXPECT_EQ(table.GetTag(1200), 0);
    EXPECT_EQ(table.GetTag(2100), 0);
}

TEST(LanguageRes, AMissingFileIsAnEmptyTable) {
    const TLanguageRes table = TLanguageRes::Load("/nonexistent/LanguageRes.ini");
    EXPECT_EQ(table.GetStr(3004), "");
    EXPECT_EQ(table.GetTag(2100), 0);
}

TEST(LanguageRes, TheInstalledTableServesTheToolBarsWords) {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    // ASSERT leaves the test here, so SetProgramDir never receives a null pointer.
    ASSERT_NE(installed, nullptr);
    Folders::SetProgramDir(installed);
    for (int number = 3001; number <= 3012; ++number) EXPECT_NE(GetStr(number), "") << number;
    for (int number = 4001; number <= 4024; ++number) {
        EXPECT_NE(GetInterestingStrs(number).first, "") << number;
    }
    for (int code : {1100, 1200, 2100, 2200}) {
        const int number = GetTag(code);
        EXPECT_GT(number, 0) << code;
        EXPECT_LT(number, 4001) << code;  // shown as chat lines with their GetStr text
        EXPECT_NE(GetStr(number), "") << code;
    }
    Folders::SetProgramDir({});
    // The loop above found text for 3004, so the free functions must not keep the old table once
    // the folder changes.
    EXPECT_EQ(GetStr(3004), "");  // the test binary's own folder has no table
}

}  // namespace
}  // namespace kal::room
