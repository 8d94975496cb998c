/*
 * Checks the two converters behind message HTML, TextToHtml for plain text and
 * LinkWebAddressesInHtml for text that is already markup, against tables of exact expected output.
 * A table row is an HtmlCase that passes through a parameterized suite and becomes a test of its
 * own. The expected markup for pictures and links comes from kProgress and Link, so a change in
 * either converter's tags has to be matched there. Ordinary and hostile input go through the same
 * function, but the hostile rows get extra checks on the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "messenger/core/MessageHtml.h"

namespace kal {
namespace {

// The name becomes part of the gtest test name, so it must be unique within its table and hold
// only letters and digits (no blanks or hyphens). The text is a std::string because a row may hold
// a NUL byte, as NulDropped does by giving its length, 3.
struct HtmlCase {
    const char* name;
    std::string text;
    std::string html;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of HtmlCase. A
// failed case then shows its name instead of a dump of the struct's bytes.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

// Follows directly after an unquoted id, so the leading blank is what ends that attribute: "<img
// id=" + "12" + this. It must be defined above the tables, which join it into their strings during
// static initialization, in order of definition.
const std::string kProgress = R"( src="\Images\progress.gif" hspace="2" vspace="2">)";

std::string Link(const std::string& href, const std::string& shown) {
    return R"(<a href=")" + href + R"(" target="_blank"><font color="#0000ff">)" + shown +
           "</font></a>";
}

// What ordinary text has always turned into.
const HtmlCase kGolden[] = {
    {"AnglesAndBlank", "a<b> c", "a&lt;b&gt;&nbsp;c"},
    {"CarriageReturn", "x\ry", "x&nbsp;<br>y"},
    {"CarriageReturnLineFeed", "x\r\ny", "x&nbsp;<br>\ny"},
    {"PictureMarker", "[pobbleBmpStart12BmpEndpobble]", "<img id=12" + kProgress},
    {"PictureMarkerAnyCase", "[POBBLEBMPSTART12bmpendPOBBLE]", "<img id=12" + kProgress},
    {"PictureMarkerLetters", "a[pobbleBmpStartAb3xBmpEndpobble]b",
     "a<img id=Ab3x" + kProgress + "b"},
    {"LinkInTheMiddle", "see http://a.b/c now",
     "see&nbsp;" + Link("http://a.b/c", "http://a.b/c") + "&nbsp;now"},
    {"LinkAtTheEnd", "go http://a.b/c?d=1",
     "go&nbsp;" + Link("http://a.b/c?d=1", "http://a.b/c?d=1")},
    {"TwoLinks", "http://a.b http://c.d",
     Link("http://a.b", "http://a.b") + "&nbsp;" + Link("http://c.d", "http://c.d")},
    {"HttpsIsNotLinked", "https://a.b", "https://a.b"},
    {"UpperCaseSchemeIsNotLinked", "HTTP://a.b", "HTTP://a.b"},
    {"ChineseText", "你好 世界", "你好&nbsp;世界"},
    {"Empty", "", ""},
    {"LineFeedAndTabStay", "a\nb\tc", "a\nb\tc"},
};

// Text that tries to become markup, or to leave the attribute it is put in.
const HtmlCase kHostile[] = {
    {"ScriptTag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"Ampersand", "a&b &lt;", "a&amp;b&nbsp;&amp;lt;"},
    {"Quotes", R"(a"b'c)", "a&quot;b&#39;c"},
    {"ControlCharactersDropped",
     "a\x01"
     "b\x1b"
     "c\x7f"
     "d\xc2\x85"
     "e",
     "abcde"},
    {"NulDropped", std::string("a\0b", 3), "ab"},
    {"MarkerIdWithBlankAndHandler", "[pobbleBmpStart1 onerror=alert(1)BmpEndpobble]",
     "[pobbleBmpStart1&nbsp;onerror=alert(1)BmpEndpobble]"},
    {"MarkerIdWithQuote", R"([pobbleBmpStart"x"BmpEndpobble])",
     "[pobbleBmpStart&quot;x&quot;BmpEndpobble]"},
    {"MarkerIdWithAngle", "[pobbleBmpStart<b>BmpEndpobble]",
     "[pobbleBmpStart&lt;b&gt;BmpEndpobble]"},
    {"EmptyMarkerId", "[pobbleBmpStartBmpEndpobble]", "[pobbleBmpStartBmpEndpobble]"},
    {"StartMarkerAlone", "[pobbleBmpStart12", "[pobbleBmpStart12"},
    {"EndMarkerAlone", "12BmpEndpobble]", "12BmpEndpobble]"},
    {"BadMarkerThenGoodOne", "[pobbleBmpStart1[pobbleBmpStart2BmpEndpobble]",
     "[pobbleBmpStart1<img id=2" + kProgress},
    {"LinkEndsAtDoubleQuote", R"(http://a.b"onmouseover=alert(1))",
     Link("http://a.b", "http://a.b") + "&quot;onmouseover=alert(1)"},
    {"LinkEndsAtSingleQuote", "http://a.b'x", Link("http://a.b", "http://a.b") + "&#39;x"},
    {"LinkEndsAtLineFeed", "http://a.b\nx", Link("http://a.b", "http://a.b") + "\nx"},
    {"LinkEndsAtCarriageReturn", "http://a.b\rx", Link("http://a.b", "http://a.b") + "&nbsp;<br>x"},
    {"LinkAnglesEncoded", "http://a.b/<x>", Link("http://a.b/%3Cx%3E", "http://a.b/&lt;x&gt;")},
    {"LinkQueryAmpersand", "http://a.b/?x=1&y=2",
     Link("http://a.b/?x=1&amp;y=2", "http://a.b/?x=1&amp;y=2")},
    {"LinkNonAsciiEncoded", "http://例.cn/", Link("http://%E4%BE%8B.cn/", "http://例.cn/")},
    {"LinkBacktickAndBracesEncoded", "http://a.b/`{}|\\^",
     Link("http://a.b/%60%7B%7D%7C%5C%5E", "http://a.b/`{}|\\^")},
    {"LinkStopsBeforePicture", "http://a.b[pobbleBmpStart7BmpEndpobble]",
     Link("http://a.b", "http://a.b") + "<img id=7" + kProgress},
    {"JavascriptIsNotLinked", "javascript:alert(1)", "javascript:alert(1)"},
    {"BareScheme", "http://", Link("http://", "http://")},
};

// Gives gtest the row's name in place of its index, as in
// Table/TextToHtmlGolden.KeepsTheDocumentedOutput/Empty.
std::string CaseName(const ::testing::TestParamInfo<HtmlCase>& param) { return param.param.name; }

// Two fixture classes, because a TEST_P body runs for the rows of its own class; this keeps the
// extra checks below off the golden table.
class TextToHtmlGolden : public ::testing::TestWithParam<HtmlCase> {};
class TextToHtmlHostile : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(TextToHtmlGolden, KeepsTheDocumentedOutput) {
    EXPECT_EQ(TextToHtml(GetParam().text), GetParam().html);
}

TEST_P(TextToHtmlHostile, StaysText) {
    const std::string html = TextToHtml(GetParam().text);
    EXPECT_EQ(html, GetParam().html);
    // Whatever the input, the only markup is ours: no attribute is opened by the text.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The leading blank matters. The row with a handler in its marker id keeps the word onerror as
    // visible text, but its blank has become &nbsp;, so a plain blank before it could only come
    // from inside a tag.
    EXPECT_EQ(html.find(" onerror="), std::string::npos);
}

// Sanitized message HTML: addresses in the text become links; tags, attribute values and
// the text of links already there stay as they are.
const HtmlCase kInHtml[] = {
    {"PlainTextInFont", R"(<FONT style="x">see http://a.b/c now</FONT>)",
     R"(<FONT style="x">see )" + Link("http://a.b/c", "http://a.b/c") + " now</FONT>"},
    {"EntityInTheAddress", "http://a.b/?x=1&amp;y=2",
     Link("http://a.b/?x=1&amp;y=2", "http://a.b/?x=1&amp;y=2")},
    {"EndsAtATag", "http://a.b<BR>x", Link("http://a.b", "http://a.b") + "<BR>x"},
    {"InsideALinkStays", R"(<A href="http://a.b">http://a.b</A> http://c.d)",
     R"(<A href="http://a.b">http://a.b</A> )" + Link("http://c.d", "http://c.d")},
    {"NestedInALinkStays", R"(<A href="http://a.b"><B>http://a.b</B></A>)",
     R"(<A href="http://a.b"><B>http://a.b</B></A>)"},
    {"AttributeValueStays", R"(<FONT style="http://x">t</FONT>)",
     R"(<FONT style="http://x">t</FONT>)"},
    {"NoAddress", "<B>bold</B> text", "<B>bold</B> text"},
};

// The input here is already escaped, so the rules differ from TextToHtml: blanks stay blanks and
// &amp; in an address is not escaped a second time. An address inside a link stays unlinked even
// when another tag, such as <B>, lies between it and the <A>.
class LinkWebAddressesInHtmlTable : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(LinkWebAddressesInHtmlTable, LinksOnlyTheText) {
    EXPECT_EQ(LinkWebAddressesInHtml(GetParam().text), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(Table, TextToHtmlGolden, ::testing::ValuesIn(kGolden), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, LinkWebAddressesInHtmlTable, ::testing::ValuesIn(kInHtml),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Table, TextToHtmlHostile, ::testing::ValuesIn(kHostile), CaseName);

}  // namespace
}  // namespace kal
