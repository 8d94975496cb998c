/*
 * Checks the invitation blocks that a chat transcript shows for audio, video and multi-person
 * calls, first as strings and then in a live page. The build tests compare the HTML of new blocks
 * and the parts of each update without any page. The page tests append blocks with the Show
 * functions, change them with the Mark functions and read the result back through JavaScript. A
 * block's id ties these together: its text span carries the id and its picture the id with "_img",
 * so a Mark call must name the id that a Show call used. The page tests share one view, which is
 * set up again before each of them.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ChatTestSupport.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/chat/uHtmlMessage.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;
using chat_test::ClickScript;
using chat_test::Eval;
using chat_test::kWaitMs;

// The trailing slash matters: "Images/" is joined straight onto the folder.
const QString kFolder = u"/opt/kal/"_s;

// Spells the expected address out instead of calling InvitePictureUrl, so a mistake in that
// function cannot hide in both sides of a comparison.
QString Pic(const char16_t* name) {
    return u"file:///opt/kal/Images/"_s + QString::fromUtf16(name);
}

// The inner HTML of the block's text element, as the builder wrote it.
QString SpanText(const QString& block) {
    // The text begins after the first '>' that follows "<span " and runs to the last "</span>", so
    // links inside it are kept. An attribute of the span holding a '>' would cut it in the wrong
    // place.
    const qsizetype start = block.indexOf(u'>', block.indexOf(u"<span ")) + 1;
    return block.mid(start, block.lastIndexOf(u"</span>") - start);
}

TEST(HtmlMessageBuild, ANewBlockIsTheBoxWithPictureTextAndLinks) {
    // Two numbers must not be mixed up: the element ids come from the block id 123456, while the
    // link carries the user id 10002. The nickname <b>& has to arrive as &lt;b&gt;&amp;.
    EXPECT_EQ(
        AVInviteSentHtml(kFolder, 10002, u"<b>&"_s, u"123456"_s, true),
        u"<table width=\"100%\" style=\"font-size:9pt;border:1px solid "
        u"#808080;background-color:#FFFFCE;padding:2px;Scolor:#545454;margin-top:2px;"
        u"margin-bottom:5px;filter: alpha(opacity=80);\"><tr><td><img id=\"123456_img\" "
        u"src=\"file:///opt/kal/Images/Video.gif\" align=\"texttop\"> <span id=\"123456\" "
        u"style=\"color:#545454\">您已邀请 &lt;b&gt;&amp; 加入视频对话，请等待回应或 <a "
        u"href=\"VHCancel_10002\" title=\"取消视频对话邀请\">取消</a> 该邀请。</span></td></tr>"
        u"</table>"_s);
    // A one-to-one audio block shows the audio picture; multi-person blocks are video.
    EXPECT_TRUE(AVInviteReceivedHtml(kFolder, 1, u"x"_s, u"1"_s, false)
                    .contains(u"src=\"file:///opt/kal/Images/Audio.gif\""_s));
    EXPECT_TRUE(MultiInviteSentHtml(kFolder, 1, u"x"_s, u"1"_s)
                    .contains(u"src=\"file:///opt/kal/Images/Video.gif\""_s));
    // A folder with characters that mean something in HTML or a URL stays inside the attribute.
    EXPECT_EQ(InvitePictureUrl(u"/a \"b\"&c/"_s, u"Video.gif"_s),
              u"file:///a%20%22b%22&c/Images/Video.gif"_s);
    // Two encodings apply in turn: the URL step turns the space into %20 and the quotes into %22
    // but leaves the &, and the attribute step then writes that & as &amp;.
    EXPECT_TRUE(AVInviteSentHtml(u"/a \"b\"&c/"_s, 1, u"x"_s, u"1"_s, true)
                    .contains(u"src=\"file:///a%20%22b%22&amp;c/Images/Video.gif\""_s));
}

TEST(HtmlMessageBuild, BlockTextsOfEachInvitation) {
    struct Case {
        QString block;
        QString text;
    };
    // Only the text inside the span is compared, as the box around it is pinned by the test above.
    // The last row has a space in the nickname, which must become &nbsp;.
    const Case cases[] = {
        {AVInviteSentHtml(kFolder, 7, u"阿明"_s, u"1"_s, false),
         u"您已邀请 阿明 加入音频对话，请等待回应或 <a href=\"VHCancel_7\" "
         u"title=\"取消音频对话邀请\">取消</a> 该邀请。"_s},
        {AVInviteReceivedHtml(kFolder, 7, u"阿明"_s, u"1"_s, true),
         u"阿明 邀请您加入视频对话，您可以选择 <a href=\"VHAccept_7\" "
         u"title=\"接受视频对话邀请\">接受</a> 或 <a href=\"VHdecline_7\" "
         u"title=\"拒绝视频对话邀请\">拒绝</a> 该邀请。"_s},
        {MultiInviteSentHtml(kFolder, 7, u"阿明"_s, u"1"_s),
         u"您已邀请 阿明 加入多人视频对话，请等待回应或 <a href=\"VHCancel_7\" "
         u"title=\"取消多人视频对话邀请\">取消</a> 该邀请。"_s},
        {MultiInviteReceivedHtml(kFolder, 7, u"阿 明"_s, u"1"_s),
         u"阿&nbsp;明 邀请您加入多人视频对话，您可以选择 <a href=\"VHAccept_7\" "
         u"title=\"接受多人视频对话邀请\">接受</a> 或 <a href=\"VHdecline_7\" "
         u"title=\"拒绝多人视频对话邀请\">拒绝</a> 该邀请。"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(SpanText(c.block), c.text);
}

TEST(HtmlMessageBuild, UpdatesOfEachAnswer) {
    const QString declined = u"<font color=\"#990000\">（已拒绝）</font>"_s;
    const QString cancelled = u"<font color=\"#990000\">（已取消）</font>"_s;
    const QString ended = u"<font color=\"#990000\">（已结束）</font>"_s;
    struct Case {
        TBlockUpdate got;
        TBlockUpdate want;
    };
    // The parts stand in the order id, picture, text, mark, line, and an empty part leaves that
    // piece of the block alone. Accepting replaces the text, declining or cancelling changes the
    // picture and adds a mark, and ending adds a mark and a separate line. The final flag of the
    // ended updates decides who is named: the other user when true, 您 when false.
    const Case cases[] = {
        {AVAnsweredUpdate(kFolder, 7, u"9"_s, true, true),
         {u"9"_s,
          {},
          u"正在进行视频对话... <a href=\"VHStop_7\" title=\"结束视频对话\">结束</a> 。"_s}},
        {AVAnsweredUpdate(kFolder, 7, u"9"_s, false, false),
         {u"9"_s, Pic(u"AudioClose.gif"), {}, declined}},
        {AVCancelledUpdate(kFolder, u"9"_s, true), {u"9"_s, Pic(u"VideoClose.gif"), {}, cancelled}},
        {AVEndedUpdate(kFolder, u"<x>"_s, u"9"_s, false, true),
         {u"9"_s,
          {},
          {},
          ended,
          u"<div style=\"color:#990000\"><img src=\"file:///opt/kal/Images/AudioClose.gif\" "
          u"align=\"texttop\"> &lt;x&gt; 结束了音频对话。</div>"_s}},
        {AVEndedUpdate(kFolder, u"<x>"_s, u"9"_s, true, false),
         {u"9"_s,
          {},
          {},
          ended,
          u"<div style=\"color:#990000\"><img src=\"file:///opt/kal/Images/VideoClose.gif\" "
          u"align=\"texttop\"> 您 结束了视频对话。</div>"_s}},
        {MultiAnswerReceivedUpdate(kFolder, 7, u"阿明"_s, u"9"_s, true),
         {u"9"_s,
          {},
          u"好友 阿明 已加入多人视频对话... <a href=\"VHStop_7\" title=\"结束多人视频对话\">结束</a> 。"_s,
          {},
          u"<div style=\"color:#000099\"><img src=\"file:///opt/kal/Images/Video.gif\" "
          u"align=\"texttop\"> 阿明 接受了您的多人视频对话邀请。</div>"_s}},
        {MultiAnswerReceivedUpdate(kFolder, 7, u"阿明"_s, u"9"_s, false),
         {u"9"_s,
          Pic(u"VideoClose.gif"),
          {},
          u"<font color=\"#990000\">（已被拒绝）</font>"_s,
          u"<div style=\"color:#990000\"><img src=\"file:///opt/kal/Images/VideoClose.gif\" "
          u"align=\"texttop\"> 阿明 拒绝了您的多人视频对话邀请。</div>"_s}},
        {MultiAnsweredUpdate(kFolder, 7, u"9"_s, true),
         {u"9"_s,
          {},
          u"正在进行多人视频对话... <a href=\"VHStop_7\" title=\"结束多人视频对话\">结束</a> 。"_s}},
        {MultiAnsweredUpdate(kFolder, 7, u"9"_s, false),
         {u"9"_s, Pic(u"VideoClose.gif"), {}, declined}},
        {MultiCancelledUpdate(kFolder, u"9"_s), {u"9"_s, Pic(u"VideoClose.gif"), {}, cancelled}},
        {MultiEndedUpdate(kFolder, u"阿明"_s, u"9"_s, true),
         {u"9"_s,
          {},
          {},
          ended,
          u"<div style=\"color:#990000\"><img src=\"file:///opt/kal/Images/VideoClose.gif\" "
          u"align=\"texttop\"> 阿明 结束了视频发送。</div>"_s}},
        {MultiEndedUpdate(kFolder, u"阿明"_s, u"9"_s, false),
         {u"9"_s,
          {},
          {},
          ended,
          u"<div style=\"color:#990000\"><img src=\"file:///opt/kal/Images/VideoClose.gif\" "
          u"align=\"texttop\"> 您 结束了视频发送。</div>"_s}},
    };
    int row = 0;
    for (const Case& c : cases) {
        // All rows share the same expectations, so the trace adds the zero-based row number to
        // tell which one failed.
        SCOPED_TRACE(row++);
        EXPECT_EQ(c.got.Id, c.want.Id);
        EXPECT_EQ(c.got.Picture, c.want.Picture);
        EXPECT_EQ(c.got.Html, c.want.Html);
        EXPECT_EQ(c.got.Mark, c.want.Mark);
        EXPECT_EQ(c.got.Line, c.want.Line);
    }
}

// Blocks in a live transcript, checked in the page.
class HtmlMessagePage : public chat_test::TranscriptSuite {
protected:
    void SetUp() override { view_->InitView(10001, 2, pictures_->PictureFolder(), true, {}); }

    static HtmlView* View() { return view_; }
    static QString Folder() { return pictures_->ProgramDir() + u'/'; }
    static QString Js(const QString& js) { return Eval(*view_, js).toString(); }
    // A lookup by id returns the first such element in the document, so this fits only ids that
    // occur once. The text comes back with entities decoded and tags dropped.
    static QString SpanOf(const QString& id) {
        return Js(u"document.getElementById('%1').textContent"_s.arg(id));
    }
    static QString SrcOf(const QString& id) {
        // Reads the attribute as written, not the address resolved by the page, so it can be
        // compared with InvitePictureUrl directly.
        return Js(u"document.getElementById('%1_img').getAttribute('src')"_s.arg(id));
    }
    static int Count(const QString& selector) {
        return Eval(*view_, u"document.querySelectorAll('%1').length"_s.arg(selector)).toInt();
    }
};

TEST_F(HtmlMessagePage, ANicknameWithAngleBracketsStaysLiteralThroughEveryMark) {
    // The name mixes real brackets with the literal characters &lt;, so both a missing escape and
    // one undone too often would change what the page shows.
    const QString nick = u"<i>阿&lt;明</i>"_s;
    const QString literal = u"<i>阿&lt;明</i> 邀请您加入"_s;
    ShowAVInviteReceived(View(), Folder(), 7, nick, u"1"_s, true);
    ShowAVInviteReceived(View(), Folder(), 7, nick, u"2"_s, true);
    ShowAVInviteReceived(View(), Folder(), 7, nick, u"3"_s, false);
    ShowMultiInviteSent(View(), Folder(), 7, nick, u"4"_s);
    ShowMultiInviteReceived(View(), Folder(), 7, nick, u"5"_s);
    EXPECT_TRUE(SpanOf(u"1"_s).startsWith(literal)) << SpanOf(u"1"_s).toStdString();

    MarkAVAnswered(View(), Folder(), 7, nick, u"1"_s, true, false);
    MarkAVCancelled(View(), Folder(), u"2"_s, true);
    MarkAVEnded(View(), Folder(), nick, u"3"_s, false, true);
    MarkMultiAnswerReceived(View(), Folder(), 7, nick, u"4"_s, false);
    MarkMultiEnded(View(), Folder(), nick, u"5"_s, true);

    // A mark removes the links but keeps their words, so 接受 and 拒绝 remain as plain text, followed
    // by the mark.
    EXPECT_EQ(SpanOf(u"1"_s), literal + u"视频对话，您可以选择 接受 或 拒绝 该邀请。（已拒绝）"_s);
    EXPECT_EQ(SpanOf(u"2"_s), literal + u"视频对话，您可以选择 接受 或 拒绝 该邀请。（已取消）"_s);
    EXPECT_EQ(SpanOf(u"3"_s), literal + u"音频对话，您可以选择 接受 或 拒绝 该邀请。（已结束）"_s);
    EXPECT_EQ(
        SpanOf(u"4"_s),
        u"您已邀请 <i>阿&lt;明</i> 加入多人视频对话，请等待回应或 取消 该邀请。（已被拒绝）"_s);
    // Nothing of the nickname became markup; the links went, the marks came.
    EXPECT_EQ(Count(u"span i"_s), 0);
    EXPECT_EQ(Count(u"span a"_s), 0);
    // One mark for each of the five blocks.
    EXPECT_EQ(Count(u"span font[color=\"#990000\"]"_s), 5);
    // The lines show the nickname literally too.
    EXPECT_TRUE(Js(u"document.body.textContent"_s).contains(u"<i>阿&lt;明</i> 结束了音频对话。"_s));
    EXPECT_TRUE(Js(u"document.body.textContent"_s)
                    .contains(u"<i>阿&lt;明</i> 拒绝了您的多人视频对话邀请。"_s));
}

TEST_F(HtmlMessagePage, OnlyTheBlockOfTheMatchingIdChanges) {
    // Another element with the second block's id stands before it (a picture marker makes one).
    view_->AddHtml(u"<img id=200 src=\"\\Images\\progress.gif\">"_s);
    ShowAVInviteReceived(View(), Folder(), 7, u"阿明"_s, u"100"_s, true);
    ShowAVInviteReceived(View(), Folder(), 7, u"阿明"_s, u"200"_s, true);
    const QString open = InvitePictureUrl(Folder(), u"Video.gif"_s);
    const QString closed = InvitePictureUrl(Folder(), u"VideoClose.gif"_s);

    MarkAVAnswered(View(), Folder(), 7, u"阿明"_s, u"100"_s, true, false);
    EXPECT_TRUE(SpanOf(u"100"_s).endsWith(u"（已拒绝）"_s));
    EXPECT_EQ(SrcOf(u"100"_s), closed);
    // A CSS id selector cannot start with a bare digit, so 200 is written as \32 followed by a
    // space and 00, where 32 is the hex code of "2". The four backslashes become two in the script
    // and one in the selector. Naming span also steps past the picture that has the same id.
    EXPECT_EQ(Count(u"span#\\\\32 00 a"_s), 2);  // the second block keeps its links
    EXPECT_EQ(SrcOf(u"200"_s), open);

    MarkAVAnswered(View(), Folder(), 7, u"阿明"_s, u"200"_s, true, true);
    EXPECT_EQ(Js(u"document.querySelector('span#\\\\32 00').innerHTML"_s),
              u"正在进行视频对话... <a href=\"VHStop_7\" title=\"结束视频对话\">结束</a> 。"_s);
    // The first block is read again after the second one's update, to show that it kept its
    // earlier state.
    EXPECT_TRUE(SpanOf(u"100"_s).endsWith(u"（已拒绝）"_s));
    EXPECT_EQ(SrcOf(u"100"_s), closed);
    EXPECT_EQ(Js(u"document.querySelector('img#\\\\32 00_img').getAttribute('src')"_s), open);
    // The message's picture marker was left alone.
    EXPECT_EQ(Count(u"img#\\\\32 00[src*=\"progress\"]"_s), 1);
}

TEST_F(HtmlMessagePage, AnEndedAudioCallAddsTheClosedPictureLineAndKeepsTheBlockPicture) {
    ShowAVInviteSent(View(), Folder(), 7, u"阿明"_s, u"5"_s, false);
    MarkAVAnswered(View(), Folder(), 7, u"阿明"_s, u"5"_s, false, true);
    MarkAVEnded(View(), Folder(), u"阿明"_s, u"5"_s, false, false);
    EXPECT_EQ(SrcOf(u"5"_s), InvitePictureUrl(Folder(), u"Audio.gif"_s));
    // Accepting had already replaced the invitation, so the end works on that newer text: the stop
    // link becomes the plain word 结束 and the mark follows it.
    EXPECT_EQ(SpanOf(u"5"_s), u"正在进行音频对话... 结束 。（已结束）"_s);
    // Gives an empty string unless exactly one such div exists, so a missing or doubled line fails
    // too. The mark in the block is a font element and is not counted.
    EXPECT_EQ(
        Js(u"var d=document.querySelectorAll('div[style=\"color:#990000\"]');"
           u"d.length===1?d[0].querySelector('img').getAttribute('src')+'|'+d[0].textContent:''"_s),
        InvitePictureUrl(Folder(), u"AudioClose.gif"_s) + u"| 您 结束了音频对话。"_s);
}

TEST_F(HtmlMessagePage, AnUpdateOfAMissingBlockChangesNothingAndAddsNoLine) {
    ShowMultiInviteSent(View(), Folder(), 7, u"阿明"_s, u"k7"_s);
    const QString before = Js(u"document.body.innerHTML"_s);
    // The first two of these updates carry a line of their own, which must not appear when their
    // block is absent.
    MarkMultiEnded(View(), Folder(), u"阿明"_s, u"k8"_s, true);
    MarkMultiAnswerReceived(View(), Folder(), 7, u"阿明"_s, u"k8"_s, true);
    MarkMultiCancelled(View(), Folder(), u"k8"_s);
    EXPECT_EQ(Js(u"document.body.innerHTML"_s), before);
    // The same update on the block that is there does add its line.
    MarkMultiAnswerReceived(View(), Folder(), 7, u"阿明"_s, u"k7"_s, true);
    EXPECT_EQ(Count(u"div[style=\"color:#000099\"]"_s), 1);
    EXPECT_TRUE(SpanOf(u"k7"_s).startsWith(u"好友 阿明 已加入多人视频对话"_s));
}

TEST_F(HtmlMessagePage, TheInstalledPicturesShowInTheTranscript) {
    const QString installed = chat_test::InstalledProgramDir() + u'/';
    ShowAVInviteSent(View(), installed, 7, u"阿明"_s, u"p1"_s, false);
    ShowAVInviteSent(View(), installed, 7, u"阿明"_s, u"p2"_s, true);
    MarkAVEnded(View(), installed, u"阿明"_s, u"p2"_s, true, true);
    // Pictures load asynchronously: one still loading gives -1 and one that failed gives 0. The
    // three expected are the audio block's, the video block's and the one in the line added by the
    // ending.
    const QString widths =
        u"Array.prototype.map.call(document.images, function (i) {"
        u"  return i.complete ? i.naturalWidth : -1; }).join(',')"_s;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Js(widths) == u"16,16,16"_s; }, kWaitMs))
        << Js(widths).toStdString();
}

TEST_F(HtmlMessagePage, TheBlockLinksReachTheWindowRaw) {
    // The spy has to be in place before the click, or the signal could pass unrecorded.
    QSignalSpy links(view_, &TkalWBView::ActionLinkClicked);
    ShowMultiInviteReceived(View(), Folder(), 10003, u"阿明"_s, u"m10003"_s);
    EXPECT_EQ(Eval(*view_, ClickScript(u"a[href=\"VHdecline_10003\"]"_s)).toBool(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() == 1; }, kWaitMs));
    EXPECT_EQ(links.at(0).at(0).toString(), u"VHdecline_10003"_s);
}

}  // namespace
}  // namespace kal
