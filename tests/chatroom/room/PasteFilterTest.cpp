/*
 * Checks how pasted HTML is turned into chat text: listing and replacing pattern matches, removing
 * tags, and cutting the marked fragment out of clipboard data before filtering it. Results are
 * compared as whole strings, so a changed space or line break fails a test just as a leftover tag
 * does.
 */
#include <gtest/gtest.h>

#include "chatroom/room/PasteFilter.h"

namespace kal::room {
namespace {

struct TextCase {
    const char* name;
    QString in;
    QString out;
};

// A repeated tag is listed once. With two breaks and no other tag the list is BR alone, so BR is
// last and both breaks stay; with bold after the break the list is BR, B, /B, so the break is no
// longer last and goes.
TEST(PasteFilterTest, PastedTagsGoAndABreakStaysOnlyAsTheLastTagListed) {
    const TextCase cases[] = {
        {"empty", "", ""},
        {"only a break", "one<BR>two", "one<BR>two"},
        {"bold before the break", "<B>bold</B><BR>more", "bold<BR>more"},
        {"bold after the break", "one<BR>two <B>bold</B>", "onetwo bold"},
        {"two breaks and no other tag", "a<BR>b<BR>c", "a<BR>b<BR>c"},
        {"a break before another distinct break tag", "a<BR>b<BR/>c<i>d</i>", "abcd"},
        {"nbsp leaves its semicolon", "two&nbsp;words", "two;words"},
        {"a tag over two lines", "a<span\nstyle=\"x\">b</span>", "ab"},
        {"entities stay", "&lt;b&gt; &amp;", "&lt;b&gt; &amp;"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(StripPastedTags(c.in), c.out) << c.name;
    }
}

TEST(PasteFilterTest, MatchesAreListedOnceInOrderOfFirstOccurrence) {
    // The second b tag repeats the first, so four matches give three entries.
    EXPECT_EQ(ListMatches("<b>x</b><i><b>", "<.*?>"), (QStringList{"<b>", "</b>", "<i>"}));
    EXPECT_TRUE(ListMatches("abc", "(").isEmpty());  // an invalid pattern finds nothing
    EXPECT_EQ(ReplaceMatches("", "<.*?>", "-"), "");
    EXPECT_EQ(ReplaceMatches("a<b>b</b>", "<.*?>", "-"), "a-b-");
}

TEST(PasteFilterTest, TheMarkedFragmentIsCutOutAndWithoutMarkersTheWholeTextIsCleaned) {
    const QString clipboard =
        "Version:0.9\r\nStartHTML:0000000105\r\n<html><body>\r\n<!--StartFragment-->"
        "<b>Hello</b>&nbsp;world<!--EndFragment-->\r\n</body></html>";
    EXPECT_EQ(CleanHtmlFormat(clipboard), "Hello;world");

    // Greedy: from the first start marker to the last end marker.
    EXPECT_EQ(CleanHtmlFormat("x<!--StartFragment-->a<!--EndFragment-->b<!--EndFragment-->y"),
              "ab");

    // Without markers the header line counts as text and is kept; just the p tags go.
    const QString noMarkers = "Version:0.9\r\n<p>one</p>\r\n\r\n<p>two</p>";
    EXPECT_EQ(CleanHtmlFormat(noMarkers), "Version:0.9\r\none\r\n\r\ntwo");
}

TEST(PasteFilterTest, OfficeMarkupGoesAndOnlyOfficeDataLosesItsBlankLines) {
    const QString office =
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:w=\"urn:schemas-microsoft-com:office:word\">\r\n<body>\r\n"
        "<!--StartFragment--><p class=MsoNormal>First<o:p></o:p></p>\r\n\r\n"
        "<!--[if gte mso 9]><xml><w:WordDocument></w:WordDocument></xml><![endif]-->"
        "<p class=MsoNormal><v:shape id=\"s\">Second</v:shape></p><!--EndFragment-->\r\n"
        "</body></html>";
    // The blank line between the paragraphs ends up as one space, and the conditional block goes
    // together with its contents.
    EXPECT_EQ(CleanHtmlFormat(office), "First Second");

    // The same two paragraphs without the Office namespaces keep their blank line.
    const QString plain = "<!--StartFragment--><p>First</p>\r\n\r\n<p>Second</p><!--EndFragment-->";
    EXPECT_EQ(CleanHtmlFormat(plain), "First\r\n\r\nSecond");
}

}  // namespace
}  // namespace kal::room
