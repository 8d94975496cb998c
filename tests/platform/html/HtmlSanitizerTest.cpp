/*
 * Runs HTML through SanitizeHtml and compares the result with the exact text expected, which fixes
 * both what is kept and how it is written: element names in upper case, attribute names in lower
 * case, values in double quotes. One parameterised test serves two tables, one of ordinary markup
 * and one of markup that must be stripped. Pictures are judged against the list of folders passed
 * in, and two further tests cover an empty list and EscapeHtml, which handles plain text instead
 * of markup.
 */
#include <gtest/gtest.h>

#include "platform/html/HtmlSanitizer.h"

namespace kal {
using namespace Qt::StringLiterals;
namespace {

struct SanitizeCase {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

// One folder is written without a closing slash and one with it, and both forms must match.
// /pics/PictureX must not pass as a part of /pics/Picture.
const QStringList kFolders{QStringLiteral("/pics/Picture"), QStringLiteral("/pics/Other/")};

class SanitizeHtmlTable : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeHtmlTable, KeepsTheAllowListAndNothingElse) {
    const SanitizeCase& c = GetParam();
    // The second pass below guards against output that reads differently when parsed again, such
    // as an entity escaped twice or a quote that ends a value early. A change to the output format
    // has to keep that property.
    const QString once = SanitizeHtml(c.input, kFolders);
    EXPECT_EQ(once.toStdString(), c.expected.toStdString());
    // What came out once passes again unchanged.
    EXPECT_EQ(SanitizeHtml(once, kFolders).toStdString(), once.toStdString());
}

const SanitizeCase kHarmless[] = {
    {"plain text", u"hello 你好"_s, u"hello 你好"_s},
    {"message font", u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">  hi\\e0001</FONT>"_s,
     u"<FONT style=\"font:10pt 宋体; color:#000000\">  hi\\e0001</FONT>"_s},
    {"simple elements", u"<b>b</b><i>i</i><u>u</u><br><p>p</p>"_s,
     u"<B>b</B><I>i</I><U>u</U><BR><P>p</P>"_s},
    {"font attributes", u"<font color=red face='宋体' size=3>x</font>"_s,
     u"<FONT color=\"red\" face=\"宋体\" size=\"3\">x</FONT>"_s},
    {"span colours", u"<span style=\"color: rgb(1, 2, 3); font-weight: bold\">x</span>"_s,
     u"<SPAN style=\"color:rgb(1, 2, 3); font-weight:bold\">x</SPAN>"_s},
    {"web link", u"<a href=\"http://example.com/a?b=1&amp;c=2\">l</a>"_s,
     u"<A href=\"http://example.com/a?b=1&amp;c=2\" rel=\"noreferrer noopener\">l</A>"_s},
    {"relative picture", u"<img src=\"Emotion/0001.gif\">"_s, u"<IMG src=\"Emotion/0001.gif\">"_s},
    {"absolute picture", u"<img src=\"/pics/Picture/Emotion3D/0002.gif\">"_s,
     u"<IMG src=\"file:///pics/Picture/Emotion3D/0002.gif\">"_s},
    {"file picture in second folder", u"<img src=\"file:///pics/Other/a.gif\">"_s,
     u"<IMG src=\"file:///pics/Other/a.gif\">"_s},
    {"picture whose name needs encoding", u"<img src=/pics/Picture/=c=\"<b>"_s,
     u"<IMG src=\"file:///pics/Picture/=c=%22%3Cb\">"_s},
    {"encoded file picture", u"<img src=\"file:///pics/Picture/%E4%BD%A0.gif\">"_s,
     u"<IMG src=\"file:///pics/Picture/%E4%BD%A0.gif\">"_s},
    {"backslash picture", u"<img src='Emotion\\0004.gif'>"_s, u"<IMG src=\"Emotion/0004.gif\">"_s},
    {"entities kept", u"a &lt; b &amp; c &nbsp; &#20320;&#x597D;"_s,
     u"a &lt; b &amp; c &nbsp; &#20320;&#x597D;"_s},
    {"stray signs", u"a < b > c & d &bogus"_s, u"a &lt; b &gt; c &amp; d &amp;bogus"_s},
    {"unclosed element", u"unclosed <b>bold <i>it"_s, u"unclosed <B>bold <I>it</I></B>"_s},
    {"stray end tags", u"</b>stray</i>"_s, u"stray"_s},
    {"sizes in range",
     u"<span style=\"font:bold 72pt/1.5 'Arial 3', serif; font-size:6pt\">x</span>"
     u"<span style=\"font-size:96px; line-height:20px; font-size:x-large\">y</span>"_s,
     u"<SPAN style=\"font:bold 72pt/1.5 &#39;Arial 3&#39;, serif; font-size:6pt\">x</SPAN>"
     u"<SPAN style=\"font-size:96px; line-height:20px; font-size:x-large\">y</SPAN>"_s},
    {"paragraph without attributes", u"<p style=\"color:red\" align=center>x</p>"_s, u"<P>x</P>"_s},
    {"unknown elements keep their text", u"<div onclick=x()>t</div><table><td>c</td></table>"_s,
     u"tc"_s},
};

// Script, style, iframe and textarea go with their content, whereas an unknown element or a
// refused link leaves its text. Control characters are dropped before a path is judged, so a dot,
// \x7f and a dot count as "..". A CSS declaration that is not allowed is dropped alone, but a
// backslash or comment costs the whole style, even a good color:red. 2in is 144pt and so too
// large; 5em with 400% inside would multiply to 20 times, hence no relative sizes. The </a> of an
// inner link without an address must not close the outer one: 123</A>4.
const SanitizeCase kHostile[] = {
    {"script", u"<script>alert(1)</script>ok"_s, u"ok"_s},
    {"script upper case", u"<SCRIPT src=x></SCRIPT >ok"_s, u"ok"_s},
    {"script with a fake end", u"<script>var a='</scriptx>';</script>x"_s, u"x"_s},
    {"script never closed", u"ok<script>alert(1)"_s, u"ok"_s},
    {"style", u"<style>body{display:none}</style>ok"_s, u"ok"_s},
    {"iframe", u"<iframe src=http://e>inside</iframe>z"_s, u"z"_s},
    {"textarea", u"<textarea><b>x</b></textarea>ok"_s, u"ok"_s},
    {"comment", u"<!-- <script>alert(1)</script> -->ok"_s, u"ok"_s},
    {"doctype and processing", u"<!DOCTYPE html><?xml x?>ok"_s, u"ok"_s},
    {"event handler", u"<img src=x onerror=alert(1)>"_s, u"<IMG src=\"x\">"_s},
    {"quoted '>' in a value", u"<b title=\"x>y\" onmouseover=alert(1)>t</b>"_s, u"<B>t</B>"_s},
    {"quote glued to name", u"<b\"onmouseover=alert(1)>t</b>"_s, u"t"_s},
    {"slashes between attributes", u"<img/src=\"Emotion/0001.gif\"/onerror=alert(1)>"_s,
     u"<IMG src=\"Emotion/0001.gif\">"_s},
    {"tag cut off", u"<b>unterminated <i"_s, u"<B>unterminated </B>"_s},
    {"svg", u"<svg onload=alert(1)><a href=javascript:x>t</a></svg>"_s, u"t"_s},
    {"style hidden in math", u"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>"_s,
     u""_s},
    {"remote picture", u"<img src=\"http://evil/x.gif\">"_s, u""_s},
    {"picture above the folder", u"<img src=\"../../etc/passwd\">"_s, u""_s},
    {"picture climbing by backslash", u"<img src=\"Emotion/..\\..\\secret.gif\">"_s, u""_s},
    {"picture elsewhere", u"<img src=\"/etc/passwd\">"_s, u""_s},
    {"picture in a look-alike folder", u"<img src=\"/pics/PictureX/a.gif\">"_s, u""_s},
    {"file picture climbing", u"<img src=\"file:///pics/Picture/../x.gif\">"_s, u""_s},
    {"file picture climbing by encoded dots", u"<img src=\"file:///pics/Picture/%2e%2e/x.gif\">"_s,
     u""_s},
    {"file picture with an encoded control", u"<img src=\"file:///pics/Picture/a%00.gif\">"_s,
     u""_s},
    {"file picture with an encoded backslash",
     u"<img src=\"file:///pics/Picture/%5C..%5C..%5Cx.gif\">"_s, u""_s},
    {"file picture with an encoded query", u"<img src=\"file:///pics/Picture/a%3Fb.gif\">"_s,
     u""_s},
    {"file picture on a host", u"<img src=\"file://evil/pics/Picture/x.gif\">"_s, u""_s},
    {"protocol-relative picture", u"<img src=\"//evil.example/x.gif\">"_s, u""_s},
    {"script picture", u"<img src=\"javascript:alert(1)\">"_s, u""_s},
    {"data picture", u"<img src=\"data:image/gif;base64,AAAA\">"_s, u""_s},
    {"encoded dots", u"<img src=\"Emotion/%2e%2e/x.gif\">"_s, u""_s},
    {"entity-encoded dots", u"<img src=\"Emotion/&#46;&#46;/x.gif\">"_s, u""_s},
    {"dots split by a dropped control", u"<img src=\"Emotion/.\x7f./.\u0085./etc/passwd\">"_s,
     u""_s},
    {"file picture climbing past a dropped control",
     u"<img src=\"file:///pics/Picture/.\x7f./.\x7f./etc/passwd\">"_s, u""_s},
    {"dots split by a dropped control in the first segment", u"<img src=\".\x01./x.gif\">"_s,
     u""_s},
    {"script link", u"<a href=\"javascript:alert(1)\">x</a>"_s, u"x"_s},
    {"script link with a tab", u"<a href=\"java&#09;script:alert(1)\">x</a>"_s, u"x"_s},
    {"script link mixed case", u"<a href=\" JaVaScRiPt:alert(1)\">x</a>"_s, u"x"_s},
    {"our own link scheme", u"<a href=\"id:10023:Bob\">x</a>"_s, u"x"_s},
    {"encoded colon in a web link", u"<a href=\"http&#58;//example.com\">x</a>"_s,
     u"<A href=\"http://example.com\" rel=\"noreferrer noopener\">x</A>"_s},
    {"link target and handler", u"<a href=\"https://e.com\" target=_blank onclick=\"x()\">x</a>"_s,
     u"<A href=\"https://e.com\" rel=\"noreferrer noopener\">x</A>"_s},
    {"css url", u"<span style=\"background:url(http://evil/x)\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"css expression", u"<span style=\"color:red; font-family:expression(alert(1))\">x</span>"_s,
     u"<SPAN style=\"color:red\">x</SPAN>"_s},
    {"css import", u"<span style=\"@import 'x'; color:red\">x</span>"_s,
     u"<SPAN style=\"color:red\">x</SPAN>"_s},
    {"css escape", u"<span style=\"color:red; font-family:u\\72l(x)\">x</span>"_s,
     u"<SPAN>x</SPAN>"_s},
    {"css comment", u"<span style=\"color:/**/red\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"css placement", u"<span style=\"position:fixed; top:0\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"huge font size", u"<span style=\"font-size:9999px; color:red\">x</span>"_s,
     u"<SPAN style=\"color:red\">x</SPAN>"_s},
    {"huge font in the shorthand", u"<font style=\"font:bold 500pt 宋体\">x</font>"_s,
     u"<FONT>x</FONT>"_s},
    {"huge font in inches", u"<span style=\"font-size:2in\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"invisible font size", u"<span style=\"font-size:0.5pt\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"relative font sizes compound when nested",
     u"<span style=\"font-size:5em\"><span style=\"font-size:400%\">"
     u"<span style=\"font-size:larger\">x</span></span></span>"_s,
     u"<SPAN><SPAN><SPAN>x</SPAN></SPAN></SPAN>"_s},
    {"huge line height", u"<span style=\"line-height:80; font:12pt/900px Arial\">x</span>"_s,
     u"<SPAN>x</SPAN>"_s},
    {"huge decoration", u"<span style=\"text-decoration:underline 5000px\">x</span>"_s,
     u"<SPAN>x</SPAN>"_s},
    {"viewport lengths", u"<span style=\"line-height:50vh\">x</span>"_s, u"<SPAN>x</SPAN>"_s},
    {"colour smuggling css", u"<font color=\"red;background:url(x)\">x</font>"_s,
     u"<FONT>x</FONT>"_s},
    {"control characters",
     u"a\x01"
     u"b\x7f"
     u"c\x85"
     u"d"_s,
     u"abcd"_s},
    {"nested link without address", u"<a href=\"http://a.com\">1<a>2</a>3</a>4"_s,
     u"<A href=\"http://a.com\" rel=\"noreferrer noopener\">123</A>4"_s},
};

// Without a name generator the cases are numbered by their place in the table; the name that
// PrintTo writes identifies them in a failure.
INSTANTIATE_TEST_SUITE_P(Harmless, SanitizeHtmlTable, ::testing::ValuesIn(kHarmless));
INSTANTIATE_TEST_SUITE_P(Hostile, SanitizeHtmlTable, ::testing::ValuesIn(kHostile));

TEST(SanitizeHtml, NoFoldersMeansNoPictures) {
    // The same relative picture passes in the harmless table, where folders are given. The text on
    // both sides closes up.
    EXPECT_EQ(SanitizeHtml(u"a<img src=\"Emotion/0001.gif\">b"_s, {}), u"ab"_s);
}

TEST(EscapeHtml, EscapesMarkupAndDropsControls) {
    EXPECT_EQ(EscapeHtml(u"<a href='x'>&\""_s), u"&lt;a href=&#39;x&#39;&gt;&amp;&quot;"_s);
    // Tab, line feed and carriage return are the control characters that stay.
    EXPECT_EQ(EscapeHtml(u"tab\tnl\ncr\r"_s), u"tab\tnl\ncr\r"_s);
    // The length of 9 is passed because the text holds a zero character, at which fromUtf16 would
    // otherwise stop. Four of the nine characters are controls, and the five letters remain.
    EXPECT_EQ(EscapeHtml(QString::fromUtf16(u"a\u0000b\u001bc\u007fd\u0085e", 9)), u"abcde"_s);
    // An entity in the input is treated as plain text and escaped again, unlike in SanitizeHtml,
    // so text must go through here just once.
    EXPECT_EQ(EscapeHtml(u"你好 &lt;"_s), u"你好 &amp;lt;"_s);
}

}  // namespace
}  // namespace kal
