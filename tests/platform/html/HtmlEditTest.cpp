/*
 * Tests the chat input editor and the functions that turn its HTML into the text sent on the wire,
 * where emoticon pictures become \e or \E plus a four-digit code and the 3D ones add to a price.
 * One table feeds body HTML straight to the converter; a second drives a real editor through
 * typed, inserted and pasted steps and reads its wire text. The remaining tests cover keys, fonts,
 * colours, menu, paste and pictures. EditorFixture supplies the editor with the resource path and
 * emoticon tables that these results depend on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <vector>

#include "platform/html/HtmlEdit.h"
#include "platform/html/HtmlEditText.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;

// Holds the same prices as the 3D table in EditorFixture, keyed by the four-digit code instead of
// the number, so both tables of cases expect the same sums. An unknown code costs 0.
int PriceOf(const QString& code) {
    if (code == u"0002" || code == u"0003") return 5;
    if (code == u"0007") return 12;
    return 0;
}

// ---- the wire text from the body HTML --------------------------------------------------------

struct HtmlCase {
    const char* name;
    QString body;
    QString text;
    int price;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages in place of the
// raw bytes of the struct.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class WireTextFromHtml : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(WireTextFromHtml, FollowsTheEditorRules) {
    const HtmlCase& c = GetParam();
    const ChatInfo info = ChatInfoFromBodyHtml(c.body, PriceOf);
    EXPECT_EQ(info.text.toStdString(), c.text.toStdString());
    EXPECT_EQ(info.totalPrice, c.price);
}

// The less obvious rules: each &nbsp; vanishes while an ordinary blank inside the text stays, so
// "a&nbsp; b" gives "a b". The first typed \e and the first typed \E lose their marker and later
// ones keep it: \e0001\e0002 becomes 0001\e0002. In the backslash path the \E of \Emotion counts
// as that first marker, which leaves the typed \E0002 whole. Text after the first line end is cut.
// Prices count 3D pictures: 0002 and 0003 give 5 + 5 = 10, and the plain 0001 adds nothing.
const HtmlCase kHtmlCases[] = {
    {"text", uR"(<BODY style="font:10pt 宋体; color:#000000">hello 你好</BODY>)"_s, u"hello 你好"_s,
     0},
    {"kept blanks dropped", u"<BODY>&nbsp;&nbsp;a&nbsp; b&nbsp;</BODY>"_s, u"a b"_s, 0},
    {"nbsp in any case", u"<BODY>a&NBSP;b&Nbsp;c</BODY>"_s, u"abc"_s, 0},
    {"only blanks", u"<BODY>&nbsp;&nbsp;&nbsp;</BODY>"_s, u""_s, 0},
    {"only line breaks", u"<BODY><BR><!--  --><BR><!--  --></BODY>"_s, u""_s, 0},
    {"line break inside", u"<BODY>a<BR><!--  -->b</BODY>"_s, u"ab"_s, 0},
    {"two trailing breaks", u"<BODY>a <BR><!--  --> <BR><!--  --> </BODY>"_s, u"a"_s, 0},
    {"entities stay", u"<BODY>a &lt; b &gt; c &amp; d</BODY>"_s, u"a &lt; b &gt; c &amp; d"_s, 0},
    {"both emoticon kinds",
     uR"(<BODY>x<IMG src="/p/Emotion/0001.gif">y<IMG src="/p/Emotion3D/0002.gif"><IMG src="/p/Emotion3D/0003.gif"></BODY>)"_s,
     u"x\\e0001y\\E0002\\E0003"_s, 10},
    {"3D code without price", uR"(<BODY><IMG src="/p/Emotion3D/0099.gif"></BODY>)"_s, u"\\E0099"_s,
     0},
    {"typed escapes lose the first marker of each kind",
     u"<BODY>\\e0001\\e0002 \\E0003\\E0004</BODY>"_s, u"0001\\e0002 0003\\E0004"_s, 0},
    {"a picture path takes the first marker",
     uR"(<BODY><IMG src="C:\pic\Emotion\0001.gif">\E0002</BODY>)"_s, u"\\e0001\\E0002"_s, 0},
    {"first paragraph only", u"<BODY><P>one</P>\r\n<P>two</P></BODY>"_s, u"one"_s, 0},
    {"first line only", u"<BODY>one\r\ntwo</BODY>"_s, u"one"_s, 0},
    {"other tags go", u"<BODY><FONT color=red>a</FONT><B>b</B></BODY>"_s, u"ab"_s, 0},
    {"a picture that is no emoticon is dropped",
     uR"(<BODY>a<IMG src="/p/cat.png">b<IMG src="/p/Emotion/0001.gif"></BODY>)"_s, u"ab\\e0001"_s,
     0},
    {"picture tag cut off", u"<BODY>a<IMG src=\"x</BODY>"_s, u"a src=\"x"_s, 0},
    {"no body", u"text"_s, u""_s, 0},
};

INSTANTIATE_TEST_SUITE_P(Golden, WireTextFromHtml, ::testing::ValuesIn(kHtmlCases));

// ---- the wire text from the editor ---------------------------------------------------------

struct Action {
    enum Kind { Type, Emoticon, Emoticon3D, LineBreak, PastePlain } kind;
    QString text;
    int id = 0;
};

Action Type(QString text) { return {Action::Type, std::move(text)}; }
Action Emo(int id) { return {Action::Emoticon, {}, id}; }
Action Emo3D(int id) { return {Action::Emoticon3D, {}, id}; }
Action Break() { return {Action::LineBreak, {}}; }
Action Paste(QString text) { return {Action::PastePlain, std::move(text)}; }

struct EditCase {
    const char* name;
    std::vector<Action> actions;
    QString text;
    int price;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Not derived from testing::Test, so that it can be combined with either the parameterised or the
// plain test base without making two of them.
class EditorFixture {
protected:
    EditorFixture() {
        edit.SetPathRes(u"/pics/Picture/"_s);
        // Plain emoticons map an id to a name and 3D ones an id to a price. Id 3 is in both
        // tables, so a mix-up of the two kinds would show as a wrong price.
        edit.SetEmotionTables({{1, u"smile"_s}, {3, u"cry"_s}}, {{2, 5}, {3, 5}, {7, 12}});
    }

    void Do(const Action& action) {
        switch (action.kind) {
            case Action::Type:
                // textCursor() returns a copy, but inserting through it edits the document, and
                // the editor's own cursor at that spot moves along, so the next step goes on after
                // this text.
                edit.textCursor().insertText(action.text);
                break;
            case Action::Emoticon:
                edit.InsertEmotion(action.id);
                break;
            case Action::Emoticon3D:
                edit.InsertEmotion3D(action.id);
                break;
            case Action::LineBreak:
                // Sent as a key press so that the editor's own handling makes the break; a bare
                // Return would send the message.
                QTest::keyClick(&edit, Qt::Key_Return, Qt::ControlModifier);
                break;
            case Action::PastePlain: {
                QMimeData data;
                data.setText(action.text);
                edit.insertFromMimeData(&data);
                break;
            }
        }
    }

    // Makes the protected paste entry point public, so that tests can paste without touching the
    // system clipboard.
    struct TestEdit : HtmlEdit {
        using HtmlEdit::insertFromMimeData;
    } edit;
};

class WireTextFromEditor : public EditorFixture, public ::testing::TestWithParam<EditCase> {};

TEST_P(WireTextFromEditor, IsTheTextThatIsSent) {
    const EditCase& c = GetParam();
    for (const Action& action : c.actions) Do(action);
    const ChatInfo info = edit.ToWireText();
    EXPECT_EQ(info.text.toStdString(), c.text.toStdString());
    EXPECT_EQ(info.totalPrice, c.price);
}

// Emo(1), Emo3D(2) twice and Emo(3) cost 5 + 5 = 10, as id 3 is the plain kind here; Emo3D(7) and
// Emo3D(3) cost 12 + 5 = 17. An id of 12345 does not fit four digits and leaves no trace. A \E0002
// typed after the 3D picture 2 gives \E00020002: the typed marker is lost while the picture's is
// kept, so markers are removed before pictures turn into codes. A typed &lt; is escaped again to
// &amp;lt; and therefore still reads as typed.
const EditCase kEditCases[] = {
    {"text", {Type(u"hello 中文"_s)}, u"hello 中文"_s, 0},
    {"empty", {}, u""_s, 0},
    {"blank run inside", {Type(u"a   b"_s)}, u"a b"_s, 0},
    {"blanks at both ends", {Type(u"  lead and trail  "_s)}, u"lead and trail"_s, 0},
    {"only blanks", {Type(u"    "_s)}, u""_s, 0},
    {"only line breaks", {Break(), Break()}, u""_s, 0},
    {"line break joins the lines", {Type(u"a"_s), Break(), Type(u"b"_s)}, u"ab"_s, 0},
    {"blank after a line break", {Type(u"a"_s), Break(), Type(u" b"_s)}, u"ab"_s, 0},
    {"emoticons of both kinds",
     {Type(u"x"_s), Emo(1), Type(u"y"_s), Emo3D(2), Emo3D(2), Emo(3)},
     u"x\\e0001y\\E0002\\E0002\\e0003"_s,
     10},
    {"3D emoticons priced each", {Emo3D(7), Type(u" "_s), Emo3D(3)}, u"\\E0007 \\E0003"_s, 17},
    {"3D emoticon without price", {Emo3D(9)}, u"\\E0009"_s, 0},
    {"emoticon id past four digits", {Type(u"a"_s), Emo(12345)}, u"a"_s, 0},
    {"angle brackets and ampersand", {Type(u"a<b>&c"_s)}, u"a&lt;b&gt;&amp;c"_s, 0},
    {"typed entity stays literal", {Type(u"&lt;"_s)}, u"&amp;lt;"_s, 0},
    {"non-breaking space dropped", {Type(u"a\u00A0b"_s)}, u"ab"_s, 0},
    {"typed escape twice", {Type(u"\\e0001\\e0001"_s)}, u"0001\\e0001"_s, 0},
    {"typed 3D escape after a 3D picture", {Emo3D(2), Type(u"\\E0002"_s)}, u"\\E00020002"_s, 5},
    {"pasted lines keep the first", {Paste(u"first\nsecond"_s)}, u"first"_s, 0},
};

INSTANTIATE_TEST_SUITE_P(Golden, WireTextFromEditor, ::testing::ValuesIn(kEditCases));

// ---- keys, fonts, menu, paste ---------------------------------------------------------------

class HtmlEditTest : public EditorFixture, public ::testing::Test {};

TEST_F(HtmlEditTest, EnterSendsCtrlEnterBreaksCtrlQDeletesTheSelection) {
    QSignalSpy sent(&edit, &HtmlEdit::EnterChat);
    // Enter on an empty editor still emits the signal, with empty text and a price of 0; the
    // receiver has to deal with that.
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent[0][0].toString(), QString());
    EXPECT_EQ(sent[0][1].toInt(), 0);

    QTest::keyClicks(&edit, u"hi"_s);
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ControlModifier);
    // The break is a line separator inside the one paragraph and not a new block, and the wire
    // text leaves it out: "hi", break, "yo" is sent as "hiyo".
    EXPECT_EQ(edit.document()->blockCount(), 1);
    EXPECT_TRUE(edit.document()->toRawText().contains(QChar::LineSeparator));
    QTest::keyClicks(&edit, u"yo"_s);
    edit.InsertEmotion3D(7);
    // Enter on the keypad sends too, even with Shift held.
    QTest::keyClick(&edit, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent[1][0].toString(), u"hiyo\\E0007"_s);
    EXPECT_EQ(sent[1][1].toInt(), 12);
    EXPECT_FALSE(edit.toPlainText().isEmpty());  // the owner clears after sending

    QTextCursor cursor = edit.textCursor();
    // Sets the anchor as well as the position; the next call moves the position alone, which
    // selects "hi". Setting the cursor back on the editor is needed because textCursor() gave a
    // copy.
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    QTest::keyClick(&edit, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(edit.ToWireText().text, u"yo\\E0007"_s);
    QTest::keyClick(&edit, Qt::Key_Q, Qt::ControlModifier);  // nothing selected: nothing goes
    EXPECT_EQ(edit.ToWireText().text, u"yo\\E0007"_s);
}

TEST_F(HtmlEditTest, FontStyleFollowsTheChosenFontWithSizesUpTo24) {
    EXPECT_EQ(edit.FontStyle(), u"font:10pt 宋体; color:#000000"_s);

    // 36 points are cut to 24, in the style string and in ChatFont alike. The underline is
    // accepted but does not appear in the style string.
    QFont big(u"宋体"_s, 36);
    big.setBold(true);
    big.setUnderline(true);
    edit.ApplyFont(big, QColor(255, 0, 0));
    EXPECT_EQ(edit.FontStyle(), u"font:bold 24pt 宋体; color:#ff0000"_s);
    EXPECT_EQ(edit.ChatFont().pointSize(), 24);

    QFont italic(u"黑体"_s, 12);
    italic.setBold(true);
    italic.setItalic(true);
    edit.ApplyFont(italic, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(edit.FontStyle(), u"font:bold italic 12pt 黑体; color:#123456"_s);

    // Text typed before and after the change carries the one font.
    edit.textCursor().insertText(u"abc"_s);
    QTextCursor at(edit.document());
    // A cursor's charFormat describes the character before it, so position 1 reads the first
    // letter.
    at.setPosition(1);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(at.charFormat().font().pointSize(), 12);
}

TEST_F(HtmlEditTest, ColoursToAndFromHtml) {
    EXPECT_EQ(HtmlEdit::ColorToHtml(QColor(255, 0, 0)), u"#FF0000"_s);
    EXPECT_EQ(HtmlEdit::ColorToHtml(QColor(0x0a, 0xbc, 0x01)), u"#0ABC01"_s);
    EXPECT_EQ(HtmlEdit::HtmlToColor(u"#FF0000"_s), QColor(255, 0, 0));
    EXPECT_EQ(HtmlEdit::HtmlToColor(u"#0abc01"_s), QColor(0x0a, 0xbc, 0x01));
    // Fewer than six digits are read as a plain hex number: #ff is 0x0000ff, hence blue. Text
    // without the # or with other letters gives black.
    EXPECT_EQ(HtmlEdit::HtmlToColor(u"#ff"_s), QColor(0, 0, 255));
    EXPECT_EQ(HtmlEdit::HtmlToColor(u"red"_s), QColor(Qt::black));
    EXPECT_EQ(HtmlEdit::HtmlToColor(u"#xyz"_s), QColor(Qt::black));
}

TEST_F(HtmlEditTest, PasteKeepsTextAndOwnEmoticonsInTheInputFont) {
    QMimeData data;
    // Red 40 point text and four pictures. The two under the path given to SetPathRes come through
    // as emoticons; the one from another folder and the one from the web are dropped. The price is
    // that of 3D picture 2, which is 5.
    data.setHtml(
        uR"(<p><font color="#ff0000" style="font-size:40pt">pasted</font><img src="file:///pics/Picture/Emotion3D/0002.gif"><img src="file:///etc/x.png"><img src="file:///pics/Picture/Emotion/0001.gif"><img src="http://evil/Emotion/0001.gif"></p>)"_s);
    edit.insertFromMimeData(&data);
    const ChatInfo info = edit.ToWireText();
    EXPECT_EQ(info.text, u"pasted\\E0002\\e0001"_s);
    EXPECT_EQ(info.totalPrice, 5);

    // The first pasted letter has the input colour and the default 10 points, so the source's
    // formatting is gone.
    QTextCursor at(edit.document());
    at.setPosition(1);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_EQ(at.charFormat().font().pointSize(), 10);
}

TEST_F(HtmlEditTest, ContextMenuCommands) {
    edit.textCursor().insertText(u"some text"_s);
    // The caller owns the menu that CreateContextMenu returns.
    std::unique_ptr<QMenu> menu(edit.CreateContextMenu());
    const QList<QAction*> actions = menu->actions();
    // Fatal, because the lines below index the actions by position: select all, copy, paste, cut,
    // clear.
    ASSERT_EQ(actions.size(), 5);
    const QStringList texts{u"全选(Ctrl+A)"_s, u"复制(Ctrl+C)"_s, u"粘贴(Ctrl+V)"_s,
                            u"剪切(Ctrl+X)"_s, u"清除(Ctrl+Q)"_s};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(actions[i]->text(), texts[i]);
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[3]->isEnabled());

    actions[0]->trigger();
    EXPECT_EQ(edit.textCursor().selectedText(), u"some text"_s);
    // A second menu is built because this test looks for enabled copy and cut after the selection
    // has changed; the first was made without one.
    std::unique_ptr<QMenu> again(edit.CreateContextMenu());
    EXPECT_TRUE(again->actions()[1]->isEnabled());
    EXPECT_TRUE(again->actions()[3]->isEnabled());

    again->actions()[4]->trigger();
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    EXPECT_EQ(edit.FontStyle(), u"font:10pt 宋体; color:#000000"_s);
}

TEST_F(HtmlEditTest, EmoticonPicturesCarryTheirCode) {
    edit.InsertEmotion(1);
    edit.InsertEmotion3D(2);
    QTextBlock block = edit.document()->begin();
    std::vector<std::pair<QString, bool>> found;
    // A picture is one character with an image format, and neighbours with equal formats share a
    // fragment. These two differ, so each gets its own; the same emoticon twice in a row would be
    // found once.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (!format.isImageFormat()) continue;
        found.emplace_back(format.stringProperty(EmoticonCodeProperty),
                           format.boolProperty(EmoticonIs3DProperty));
        EXPECT_TRUE(format.toImageFormat().name().startsWith(u"file:///pics/Picture/Emotion"_s));
    }
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::make_pair(u"0001"_s, false));
    EXPECT_EQ(found[1], std::make_pair(u"0002"_s, true));
    EXPECT_EQ(edit.EmoticonFile(2, true), u"/pics/Picture/Emotion3D/0002.gif"_s);
}

// Unlike the wire text, this form keeps the markup, the paragraphs after the first and an &nbsp;
// between letters. A paragraph that holds nothing or just &nbsp; is dropped, as are line ends, and
// input without a BODY gives an empty string.
TEST(BodyChatInfoTest, IsTheBodyWithoutEmptyParagraphsAndLineEnds) {
    const std::pair<QString, QString> cases[] = {
        {u"<BODY style=\"x\">text</BODY>"_s, u"text"_s},
        {u"<BODY><P>one</P>\r\n<P></P>\r\n<P>&nbsp;</P></BODY>"_s, u"<P>one</P>"_s},
        {u"<BODY><P>a&nbsp;b</P>\r\n<P>c</P></BODY>"_s, u"<P>a&nbsp;b</P><P>c</P>"_s},
        {u"<BODY></BODY>"_s, u""_s},
        {u"no body"_s, u""_s},
    };
    for (const auto& [body, info] : cases)
        EXPECT_EQ(BodyChatInfo(body), info) << body.toStdString();
}

TEST_F(HtmlEditTest, APictureByItsFileKeepsTheFileAsItsSourceAndFilteredPastesGoThroughTheFilter) {
    QTemporaryDir folder;
    const QString file = folder.filePath(u"face.gif"_s);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The format is named because the .gif suffix would otherwise choose it, and Qt's own GIF
    // support reads but does not write. The picture must then be recognised by its content.
    ASSERT_TRUE(picture.save(file, "PNG"));
    edit.textCursor().insertText(u"a"_s);
    edit.InsertPictureFile(file);
    edit.InsertPictureFile(folder.filePath(u"missing.gif"_s));  // not a picture: nothing
    EXPECT_EQ(BodyChatInfo(edit.BodyHtml()), u"a<IMG src=\""_s + file + u"\">"_s);

    // Upper case makes the filter visible: <i>x</i> arrives as X, and the italics do not survive
    // the paste.
    edit.HtmlFilter = [](const QString& html) { return html.toUpper(); };
    QMimeData data;
    data.setHtml(u"<i>x</i>"_s);
    edit.insertFromMimeData(&data);
    EXPECT_EQ(BodyChatInfo(edit.BodyHtml()), u"a<IMG src=\""_s + file + u"\">X"_s);
}

}  // namespace
}  // namespace kal
