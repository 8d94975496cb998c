/*
 * Runs two text helpers over tables of inputs and results, one that cleans a line of text and one
 * that finds the last match of a substring.
 */
#include <gtest/gtest.h>

#include "chatroom/hall/kalUtils.h"

namespace kal::room {
namespace {

TEST(KalUtilsTest, StripAngleCharsDropsAngleBracketsAndEverythingFromTheFirstLineBreak) {
    const std::pair<const char*, const char*> cases[] = {
        {"a<b>c", "abc"},
        {"first\r\nsecond", "first"},
        {"<i>nick</i>\r\n<b>x", "inick/i"},
        {"lone\rcr\nlf", "lone\rcr\nlf"},
        {"<\r>\n", ""},  // the CR LF that removing the brackets joins also ends the line
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(StripAngleChars(text), expected) << text;
}

// Positions start at 1 so that 0 can mean no match. The last "ab" in "abab" begins at index 2 and
// gives 3. An empty substring matches at the end and gives the length of the text.
TEST(KalUtilsTest, LastPosIsOneBasedFromTheLastMatch) {
    struct Case {
        const char* sub;
        const char* text;
        std::size_t pos;
    };
    const Case cases[] = {
        {"/", "http://a/b/Hall.aspx", 11},
        {"ab", "abab", 3},
        {"x", "abc", 0},
        {"abcd", "abc", 0},
        {"", "abc", 3},
        {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastPos(c.sub, c.text), c.pos) << c.sub << " in " << c.text;
}

}  // namespace
}  // namespace kal::room
