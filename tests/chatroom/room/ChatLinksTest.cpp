/*
 * Checks two text helpers of the chat view: ParseLinkKey, which takes the key out of a link
 * target, and MaskFilteredWords, which replaces matches of a filter pattern with X. Both are run
 * over tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "chatroom/room/ChatLinks.h"

namespace kal::room {
namespace {

// The key ends at the first closing bracket, so "link[RoomID:205]x]" gives "RoomID:205". Without a
// closing bracket the key is empty, the same result as for no link at all.
TEST(ChatLinksTest, TheLinkKeyIsTheTextBetweenLinkAndTheNextBracket) {
    struct Case {
        QString target, key;
    };
    const Case cases[] = {
        {"about:link[12345]", "12345"},
        {"link[12345", ""},
        {"http://www.example.com/", ""},
        {"link[]", ""},
        {"link[RoomID:205]x]", "RoomID:205"},
        {"file:///opt/88vox/Picture/link[77]", "77"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLinkKey(c.target), c.key) << c.target.toStdString();
}

TEST(ChatLinksTest, FilteredWordsBecomeXsWhereverTheyStand) {
    struct Case {
        QString filter, in, out;
    };
    // The filter is a regular expression. Each match becomes as many X as it has characters, so 坏蛋
    // gives two, and a pattern that does not compile, such as "(", leaves the text as it was.
    const Case cases[] = {
        {"", "bad words", "bad words"},
        {"ab|cd", "ab xx cd abcd yy ab", "XX xx XX XXXX yy XX"},
        {"坏蛋", "你是坏蛋吗", "你是XX吗"},
        {"(?i)bad", "Bad BAD bad", "XXX XXX XXX"},
        {"(", "unchanged (", "unchanged ("},
        {"nomatch", "text", "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskFilteredWords(c.in, c.filter), c.out) << c.filter.toStdString();
    }
}

TEST(ChatLinksTest, TheFilterMasksTextButNeverTagsPicturePathsOrEntities) {
    const QString line =
        "<font color=\"#FF0000\">font img bad</font><IMG src=\"/opt/Picture/Face/bad.gif\">"
        "&amp; amp <a href=\"link[9]\">bad</a>";
    EXPECT_EQ(MaskFilteredWords(line, "font|img|bad|amp|href"),
              "<font color=\"#FF0000\">XXXX XXX XXX</font><IMG src=\"/opt/Picture/Face/bad.gif\">"
              "&amp; XXX <a href=\"link[9]\">XXX</a>");
}

}  // namespace
}  // namespace kal::room
