// The room message pane's lines on a recording surface: every line kind, the filter flags, the
// line limit, what outside text becomes, the word filter.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>

#include "RecordingSurface.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/base/Folders.h"

namespace kal::room {
namespace {

using test::RecordingSurface;

// The heads lie under the pane's resource path. The paths serve only as text in the expected
// lines, so no such files are needed.
const QString kPictures = QStringLiteral("/kal/Picture/");
const QString kHeadA = QStringLiteral("/kal/Picture/Head/a.gif");
const QString kHeadB = QStringLiteral("/kal/Picture/Head/b.gif");

// The colour has red in its lowest byte while the HTML wants it first, so 0x0000FF must appear as
// #FF0000.
TChatFont RedBoldUnderlined() {
    TChatFont font;
    font.Name = "宋体";
    font.Size = 12;
    font.Color = 0x0000FF;  // red
    font.Styles = fsBold | fsUnderline;
    return font;
}

// The record holds a bare file name; the pane completes it to the Gift30 folder under its resource
// path.
TGiftRecord Rose() {
    TGiftRecord gift;
    gift.GiftID = 7;
    gift.Name = "玫瑰";
    gift.Picture = "rose.gif";
    return gift;
}

TGiftRecord FlashHeart() {
    TGiftRecord gift;
    gift.GiftID = 9;
    gift.Name = "心";
    gift.Category = "Flash";
    gift.Picture = "heart.swf";
    return gift;
}

// A pane that writes to a recording surface instead of a browser, with user 100 as the own user.
// Ids 12 and 13 in the tests are therefore other members, and 0 is the target that means
// everybody.
class RoomChatLines : public ::testing::Test {
protected:
    RoomChatLines() : pane(&surface, nullptr) {
        pane.ResourcePath = kPictures;
        pane.MyUserID = 100;
    }

    // Declared before the pane, which holds a pointer to it, so that it is built first and
    // destroyed last.
    RecordingSurface surface;
    TKalRoomChatEdit pane;
};

// A call that adds one line, and the complete HTML that the surface must receive for it.
struct LineCase {
    const char* name;
    std::function<void(TKalRoomChatEdit&)> add;
    QString html;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one from RoomChatLines.
class RoomChatLineKinds : public RoomChatLines, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RoomChatLineKinds, BuildsTheLineOfItsKind) {
    GetParam().add(pane);
    // Stops before the index below if the call added nothing, and also catches a kind that adds
    // more than one line.
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_EQ(surface.lines[0], GetParam().html);
}

// With static storage, the table's lambdas can take the addresses of these records without
// capturing them, and the records outlive every test.
const TGiftRecord kRose = Rose();
const TGiftRecord kFlash = FlashHeart();

// Part numbers are fixed by position: an empty part is left out and the others keep their numbers.
// A named member is shown as name[id] with a link on the id. An anonymous gift hides the giver's
// name and head when 13 receives it, but shows them when the receiver is user 100, the own user.
// System texts and raw HTML lines keep their markup as given.
const LineCase kLineCases[] = {
    {"OneSystemPart",
     [](auto& p) { p.AddChatLine("SystemMsg", "x", {}, {}, {}, {}, {}, {}, {}, {}); },
     R"(<div class="SystemMsg"><span class="part1">x</span></div>)"},
    {"BlankLinkGivesNoAnchor",
     [](auto& p) { p.AddChatLine("SystemMsg1", {}, "名", {}, "她", {}, {}, {}, "   ", " "); },
     R"(<div class="SystemMsg1"><span class="part2">名</span><span class="part4">她</span></div>)"},
    {"PublicLineToEverybody",
     [](auto& p) {
         // Target id 0 gives the bare name with link[0], where another id would add its number in
         // brackets. The bold tag in the body comes back in capitals, a sign that the body was
         // rewritten and not copied.
         p.AddChat(12, "甲", 0, "大家", false, RedBoldUnderlined(), "你好<b>!</b>", "12:00", kHeadA,
                   kHeadB);
     },
     R"(<div class="PublicMsg"><span class="part1"><img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">对<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[0]">大家</a></span><span class="part5">说:</span>)"
     R"(<span class="part6"><font style="font: bold 12pt; text-decoration: underline ; )"
     R"(color:#FF0000; font-family: 宋体;">你好<B>!</B></font></span>)"
     R"(<span class="part7">(12:00)</span></div>)"},
    {"Whisper",
     [](auto& p) {
         // The private flag changes the class and the wording of part 5. Bold and underline are
         // not set, so their places in the style stay empty and leave double blanks.
         p.AddChat(12, "甲", 100, "乙", true, TChatFont{"黑体", 9, 0, fsItalic | fsStrikeOut}, "嗨",
                   "1:02", kHeadA, kHeadB);
     },
     R"(<div class="WhisperMsg"><span class="part1"><img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">对<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[100]">乙[100]</a></span>)"
     R"(<span class="part5">悄悄说:</span><span class="part6"><font style="font:italic  9pt; )"
     R"(text-decoration:  line-through; color:#000000; font-family: 黑体;">嗨</font></span>)"
     R"(<span class="part7">(1:02)</span></div>)"},
    {"GiftWithFivePictures",
     [](auto& p) {
         // The 5 after the names is the number of pictures and the 15 is the total in brackets;
         // the 5 after the record is the number given. The blanks around the unit are trimmed. A
         // picture count of 0, as in the next case, still shows one picture.
         p.AddGift(12, "甲", 13, "丙", 5, 15, " 朵 ", &kRose, 5, kHeadA, kHeadB, false);
     },
     R"(<div class="GiveMsg"><span class="part1">[系统]<img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[13]">丙[13]</a></span><span class="part5">送玫瑰)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"><img src="/kal/Picture/Gift30/rose.gif">)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"><img src="/kal/Picture/Gift30/rose.gif">)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"></span><span class="part6">5朵  [共15朵]</span></div>)"},
    {"GiftWithNoPictureCountShowsOne",
     [](auto& p) { p.AddGift(12, "甲", 13, "丙", 0, 1, "朵", &kRose, 1, kHeadA, kHeadB, false); },
     R"(<div class="GiveMsg"><span class="part1">[系统]<img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[13]">丙[13]</a></span><span class="part5">送玫瑰)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"></span><span class="part6">1朵  [共1朵]</span></div>)"},
    {"AnonymousGiftBetweenOthersHidesTheGiver",
     [](auto& p) { p.AddGift(12, "甲", 13, "丙", 1, 1, "朵", &kRose, 1, kHeadA, kHeadB, true); },
     R"(<div class="GiveMsg"><span class="part1">[系统]</span><span class="part2">匿名 </span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[13]">丙[13]</a></span><span class="part5">送玫瑰)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"></span><span class="part6">1朵  [共1朵]</span></div>)"},
    {"AnonymousGiftToTheOwnUserShowsTheGiver",
     [](auto& p) { p.AddGift(12, "甲", 100, "我", 1, 1, "朵", &kRose, 1, kHeadA, kHeadB, true); },
     R"(<div class="GiveMsg"><span class="part1">[系统]<img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[100]">我[100]</a></span><span class="part5">送玫瑰)"
     R"(<img src="/kal/Picture/Gift30/rose.gif"></span><span class="part6">1朵  [共1朵]</span></div>)"},
    {"GiftWithoutARecord",
     [](auto& p) { p.AddGift(12, "甲", 13, "丙", 1, 2, "个", nullptr, 2, kHeadA, kHeadB, false); },
     R"(<div class="GiveMsg"><span class="part1">[系统]<img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[13]">丙[13]</a></span><span class="part5">送<img src="">)"
     R"(</span><span class="part6">2个  [共2个]</span></div>)"},
    {"FlashGiftShowsItsStillAndAPlayLinkAndNamesCarryTheIds",
     [](auto& p) { p.AddFlashGift(12, "甲", 13, "丙", 4, &kFlash, kHeadA, kHeadB); },
     R"(<div class="GiveMsg"><span class="part1">[系统]<img src="/kal/Picture/Head/a.gif" /></span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">给<img src="/kal/Picture/Head/b.gif" /></span>)"
     R"(<span class="part4"><a href="link[13]">丙[13]</a></span>)"
     R"(<span class="part5">送1个Flash表情<img src="/kal/Picture/Gift30/heart.gif"></span>)"
     R"(<span class="part8"><a href="link[PlayFlash:4]">(播放)</a></span></div>)"},
    {"BigGiftLine",
     [](auto& p) { p.AddAllGiftLine("甲送了<b>100</b>朵", "进入205", "RoomID:205"); },
     R"(<div class="AllGiftMsg"><span class="part1"><img src="/kal/Picture/Resource/laba.gif">)"
     R"(甲送了<B>100</B>朵</span><span class="part2"><a href="link[RoomID:205]">进入205</a>)"
     R"(</span></div>)"},
    {"LoudspeakerKindThreeTakesIconOne",
     [](auto& p) {
         // Kinds and icon numbers differ: 3 takes laba_1 here. The colour 0xFF0000 is blue in this
         // byte order and becomes #0000FF.
         p.AddLabaLine(TChatFont{"黑体", 10, 0xFF0000, 0}, "甲说：", "大家好", "205房",
                       "RoomID:205", 3, "");
     },
     R"(<div class="LabaMsg"><span class="part1"><img src="/kal/Picture/Laba/laba_1.gif">甲说：</span>)"
     R"(<span class="part3"><font style="font:  10pt; text-decoration:  ; color:#0000FF; )"
     R"(font-family: 黑体;">大家好</font></span><span class="part4"><a href="link[RoomID:205]">)"
     R"(205房</a></span></div>)"},
    {"LoudspeakerKindFourTakesIconZero",
     [](auto& p) {
         // Kind 4 maps to icon 0. Part 1 stays for its icon although the prefix is empty, while
         // part 4 goes because there is no room text.
         p.AddLabaLine(TChatFont{"黑体", 10, 0, 0}, "", "x", "", "", 4, "");
     },
     R"(<div class="LabaMsg"><span class="part1"><img src="/kal/Picture/Laba/laba_0.gif"></span>)"
     R"(<span class="part3"><font style="font:  10pt; text-decoration:  ; color:#000000; )"
     R"(font-family: 黑体;">x</font></span></div>)"},
    {"LoudspeakerKindTwoKeepsIconTwo",
     [](auto& p) {
         // Kind 2 is its own icon number, unlike 3 and 4.
         p.AddLabaLine(TChatFont{"黑体", 10, 0, 0}, "", "x", "", "", 2, "");
     },
     R"(<div class="LabaMsg"><span class="part1"><img src="/kal/Picture/Laba/laba_2.gif"></span>)"
     R"(<span class="part3"><font style="font:  10pt; text-decoration:  ; color:#000000; )"
     R"(font-family: 黑体;">x</font></span></div>)"},
    {"Entering", [](auto& p) { p.AddInRoom(12, "甲"); },
     R"(<div class="InRoomMsg"><span class="part2"><a href="link[12]">甲[12]</a></span>)"
     R"(<span class="part3">进入聊天室</span></div>)"},
    {"Present", [](auto& p) { p.AddAtRoom(12, "甲", "管理员"); },
     R"(<div class="AtRoomMsg"><span class="part1">提示</span><span class="part2">管理员</span>)"
     R"(<span class="part4"><a href="link[12]">甲[12]</a></span><span class="part5">在本房间</span>)"
     R"(</div>)"},
    {"LeavingHasNoLink", [](auto& p) { p.AddOutRoom(12, "甲"); },
     R"(<div class="OutRoomMsg"><span class="part2">甲[12]</span><span class="part3">退出聊天室)"
     R"(</span></div>)"},
    {"RoomNoticeBreaksAfterItsPrefix", [](auto& p) { p.AddSystem(5, "[公告]", "今晚<b>八点</b>"); },
     R"(<div class="sysRoomNotice"><span class="part1">[公告]</span><br />)"
     R"(<span class="part2">今晚<b>八点</b></span></div>)"},
    {"SystemKindThreeDoesNotBreak", [](auto& p) { p.AddSystem(3, "[提示]：", "x"); },
     R"(<div class="SystemMsg3"><span class="part1">[提示]：</span><span class="part2">x</span>)"
     R"(</div>)"},
    {"OurOwnTipLinesKeepTheirLinks",
     [](auto& p) { p.AddSystem(2, "[提示]:", R"(<a href="link[12]">甲[12]</a> 上麦了)"); },
     R"(<div class="SystemMsg2"><span class="part1">[提示]:</span>)"
     R"(<span class="part2"><a href="link[12]">甲[12]</a> 上麦了</span></div>)"},
    {"HtmlLine", [](auto& p) { p.AddHtmlLine(R"(<a href="link[12]">甲</a>)"); },
     R"(<a href="link[12]">甲</a><BR>)"},
};

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RoomChatLineKinds, ::testing::ValuesIn(kLineCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The language table of a test: fun word 4001 has both texts, 4002 only the second.
class FunWordLines : public RoomChatLines {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // An entry is two texts split by a bar; the one for 4002 begins with the bar, so its first
        // text is empty. The temporary stream closes at the end of the statement, so the file is
        // complete before the folder is announced.
        std::ofstream(std::filesystem::path(dir.path().toStdString()) / "LanguageRes.ini")
            << "[Interesting]\n4001=送给|一朵<花>\n4002=|跳了一支舞\n";
        Folders::SetProgramDir(dir.path().toStdString());
    }
    // The program folder is global state: reset here so that later tests do not look in this
    // test's deleted directory.
    void TearDown() override { Folders::SetProgramDir({}); }
    QTemporaryDir dir;
};

TEST_F(FunWordLines, NamesCarryTheirUserIdsAndTheTextsAreEscaped) {
    // Word 4001 puts its first text between the two names and its second at the end. Both come
    // from a file, yet the angle brackets around the flower must arrive as entities.
    pane.AddFunWord(12, "甲", 13, "丙", 4001, kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_EQ(
        surface.lines[0],
        R"(<div class="InterestMsg"><span class="part1"><img src="/kal/Picture/Head/a.gif" />)"
        R"(</span><span class="part2"><a href="link[12]">甲[12]</a></span>)"
        R"(<span class="part3">送给<img src="/kal/Picture/Head/b.gif" /></span>)"
        R"(<span class="part4"><a href="link[13]">丙[13]</a></span>)"
        R"(<span class="part6">一朵&lt;花&gt;</span></div>)");
}

TEST_F(FunWordLines, ToEverybodyNamesTheTargetAloneWithKeyZero) {
    // The same word with target 0: the name is linked to key 0 and no [0] is added to it.
    pane.AddFunWord(12, "甲", 0, "大家", 4001, kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(
        surface.lines[0].contains(R"(<span class="part4"><a href="link[0]">大家</a></span>)"))
        << surface.lines[0].toStdString();
}

TEST_F(FunWordLines, WithoutAFirstTextTheSenderDoesTheSecondOnceWithoutLinks) {
    // With the first text empty the line has no target at all. The second text moves up to part 3,
    // and the sender keeps the id in the name but gets no anchor.
    pane.AddFunWord(12, "甲", 13, "丙", 4002, kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_EQ(
        surface.lines[0],
        R"(<div class="InterestMsg"><span class="part1"><img src="/kal/Picture/Head/a.gif" />)"
        R"(</span><span class="part2">甲[12]</span><span class="part3">跳了一支舞</span></div>)");
}

TEST_F(RoomChatLines, LoudspeakerLineSetsThePaneBackgroundFirst) {
    pane.AddLabaLine(TChatFont{}, "", "x", "", "", 1, "/kal/Picture/Laba/bk.jpg");
    pane.AddLabaLine(TChatFont{}, "", "y", "", "", 1, "");
    // The second entry is empty: each loudspeaker line passes its own path on, even when it names
    // no picture.
    EXPECT_EQ(surface.bkImages, (QStringList{"/kal/Picture/Laba/bk.jpg", ""}));
}

// --- the filter flags ---

TEST_F(RoomChatLines, HiddenChatDropsPublicAndWhisperLinesButNotSystemLines) {
    pane.DisReceChat = true;
    pane.AddChat(12, "甲", 0, "大家", false, TChatFont{}, "a", "", kHeadA, kHeadB);
    pane.AddChat(12, "甲", 100, "我", true, TChatFont{}, "b", "", kHeadA, kHeadB);
    pane.AddSystem(1, "[提示]：", "c");
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].startsWith(R"(<div class="SystemMsg1">)"));
    // The two dropped chat lines do not count towards the line limit.
    EXPECT_EQ(pane.LineCount, 1);
}

TEST_F(RoomChatLines, HiddenGiftsStillShowWhatTheOwnUserReceives) {
    pane.DisReceGiveInfo = true;
    pane.AddGift(12, "甲", 13, "丙", 1, 1, "朵", &kRose, 1, kHeadA, kHeadB, false);
    pane.AddFlashGift(12, "甲", 13, "丙", 0, &kFlash, kHeadA, kHeadB);
    // The receiver decides, not the giver: the own user's gift to 13 is hidden as well.
    pane.AddGift(100, "我", 13, "丙", 1, 1, "朵", &kRose, 1, kHeadA, kHeadB, false);
    EXPECT_TRUE(surface.lines.isEmpty());
    pane.AddGift(12, "甲", 100, "我", 1, 1, "朵", &kRose, 1, kHeadA, kHeadB, false);
    pane.AddFlashGift(12, "甲", 100, "我", 1, &kFlash, kHeadA, kHeadB);
    // Addressed to user 100, both the plain and the flash gift pass the same flag that dropped
    // them above.
    EXPECT_EQ(surface.lines.size(), 2);
}

TEST_F(RoomChatLines, HiddenComingsAndGoingsDropEnterAndLeaveLinesOnly) {
    pane.DisReceComeAndOut = true;
    pane.AddInRoom(12, "甲");
    pane.AddOutRoom(12, "甲");
    // Tells who is present, not who comes or goes, so the flag does not apply to it.
    pane.AddAtRoom(12, "甲", "管理员");
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].startsWith(R"(<div class="AtRoomMsg">)"));
}

// --- the line limit ---

// Appends numbered system lines until `last` (1-based, counted over the pane's life).
void AddLines(TKalRoomChatEdit& pane, int first, int last) {
    // Without a prefix the number is the whole content of its span, so a search for >201< cannot
    // match part of another number.
    for (int n = first; n <= last; ++n) pane.AddSystem(1, {}, QString::number(n));
}

TEST_F(RoomChatLines, WithLimits200And30Line201ClearsAndTheNextClearComesAtLine372) {
    pane.SetLineLimits(30, 200);
    AddLines(pane, 1, 200);
    EXPECT_EQ(surface.clears, 0);
    EXPECT_EQ(surface.lines.size(), 200);
    AddLines(pane, 201, 201);
    EXPECT_EQ(surface.clears, 1);
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].contains(">201<"));
    EXPECT_EQ(pane.LineCount, 30);
    AddLines(pane, 202, 371);
    EXPECT_EQ(surface.clears, 1);
    AddLines(pane, 372, 372);
    EXPECT_EQ(surface.clears, 2);
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].contains(">372<"));
}

TEST_F(RoomChatLines, WithTheCreationLimitsLine11ClearsAndThenEveryEighth) {
    AddLines(pane, 1, 10);
    EXPECT_EQ(surface.clears, 0);
    AddLines(pane, 11, 11);
    EXPECT_EQ(surface.clears, 1);
    AddLines(pane, 12, 18);
    EXPECT_EQ(surface.clears, 1);
    AddLines(pane, 19, 19);
    EXPECT_EQ(surface.clears, 2);
    EXPECT_EQ(surface.lines.size(), 1);
}

TEST_F(RoomChatLines, APaneWithoutADocumentDropsLinesWithoutCountingThem) {
    // The state of a pane whose page is not there yet. Counting such lines would bring the first
    // clear too early.
    surface.hasDocument = false;
    pane.AddSystem(1, {}, "x");
    EXPECT_EQ(surface.inserts, 0);
    EXPECT_EQ(pane.LineCount, 0);
}

TEST_F(RoomChatLines, ScrollsAfterEachLineOnlyWhenScrollingIsOn) {
    pane.EnableScroll = false;
    pane.AddSystem(1, {}, "a");
    EXPECT_EQ(surface.scrolls, 0);
    pane.EnableScroll = true;
    pane.AddSystem(1, {}, "b");
    pane.AddSystem(1, {}, "c");
    // One scroll for b and one for c; the line added while scrolling was off is not made up for.
    EXPECT_EQ(surface.scrolls, 2);
}

// --- what members write ---

TEST_F(RoomChatLines, NamesTimesAndLabelsFromOutsideAreEscaped) {
    // Markup is put into every outside field in turn: the sender's name, the target's name, the
    // time and the target's head path.
    pane.AddChat(12, R"~(<img src=x onerror="alert(1)">)~", 13, "<b>乙</b>", false, TChatFont{},
                 "hi", "<script>alert(2)</script>", kHeadA, R"~(x" onerror="alert(3))~");
    // A second line for the label field; the checks below read both lines through Body.
    pane.AddAtRoom(12, "'\"", "<i>label</i>");
    const QString body = surface.Body();
    // Our own picture tags quote their src, so this unquoted form could only come from the
    // member's name.
    EXPECT_FALSE(body.contains("<img src=x")) << body.toStdString();
    EXPECT_FALSE(body.contains("<script")) << body.toStdString();
    EXPECT_FALSE(body.contains("<b>乙")) << body.toStdString();
    EXPECT_FALSE(body.contains("<i>")) << body.toStdString();
    EXPECT_FALSE(body.contains(R"(" onerror=")")) << body.toStdString();
    EXPECT_TRUE(body.contains("&lt;script&gt;")) << body.toStdString();
    // The quotes of the path have become entities, so the whole text stays inside src and onerror
    // is no attribute.
    EXPECT_TRUE(body.contains(R"~(<img src="x&quot; onerror=&quot;alert(3)" />)~"))
        << body.toStdString();
}

TEST_F(RoomChatLines, ChatHtmlIsSanitisedToOurPicturesAndWebLinks) {
    // Two pieces here are legitimate, the face under the resource path and the web address; the
    // rest tries a script, a handler, an outside file, a style URL and the pane's own link keys.
    const QString hostile =
        R"~(<script>alert(1)</script><img src="/kal/Picture/Face/a.gif" onerror="alert(2)">)~"
        R"~(<img src="/etc/passwd.gif"><a href="javascript:alert(3)">js</a>)~"
        R"(<span style="background:url(http://evil/x.png); color:red">s</span>)"
        R"(<a href="link[RoomID:99]">room</a><a href="link[PlayFlash:1]">flash</a>)"
        R"(<a href="http://example.com/">web</a>)";
    pane.AddChat(12, "甲", 0, "大家", false, TChatFont{}, hostile, "", kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    const QString line = surface.lines[0];
    // alert(1) is on the list because the script's content has to go with its tag, not stay behind
    // as text.
    for (const char* gone : {"<script", "alert(1)", "onerror", "/etc/passwd", "javascript:", "url(",
                             "RoomID:99", "PlayFlash:1"}) {
        EXPECT_FALSE(line.contains(gone)) << gone << " in " << line.toStdString();
    }
    // Chat body pictures are rewritten with a full file URL and capital tags, unlike the head
    // pictures, which keep their plain path.
    EXPECT_TRUE(line.contains(R"(<IMG src="file:///kal/Picture/Face/a.gif">)"))
        << line.toStdString();
    EXPECT_TRUE(line.contains(R"(<A href="http://example.com/" rel="noreferrer noopener">web</A>)"))
        << line.toStdString();
    // The only link keys of the line are the two names'.
    EXPECT_EQ(line.count("link["), 2) << line.toStdString();
}

TEST_F(RoomChatLines, AFontNameCannotLeaveItsDeclaration) {
    TChatFont font;
    // Tries each character that could end the declaration, the attribute or the tag: quote,
    // semicolon, angle brackets, braces and backslash.
    font.Name = R"~(x"; onmouseover="alert(1)" style="a:b;<>{}\)~";
    pane.AddChat(12, "甲", 0, "大家", false, font, "hi", "", kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    const QString line = surface.lines[0];
    // The searched text is 13 characters long, so start + 13 is the first character of the style
    // value.
    const qsizetype start = line.indexOf("<font style=\"");
    ASSERT_GE(start, 0);
    // The first quote followed by a closing bracket. The last check below needs the chat text
    // right after it, so a name that closed the tag early would be noticed.
    const qsizetype end = line.indexOf("\">", start + 13);
    const QString style = line.mid(start + 13, end - start - 13);
    EXPECT_FALSE(style.contains('"')) << style.toStdString();
    EXPECT_FALSE(style.contains('<')) << style.toStdString();
    EXPECT_TRUE(style.endsWith(";")) << style.toStdString();
    // The word itself may survive as part of the font name, but each occurrence in the line must
    // lie inside the style value.
    EXPECT_EQ(line.count("onmouseover"), style.count("onmouseover"));
    EXPECT_TRUE(line.mid(end).startsWith("\">hi</font>")) << line.toStdString();
}

TEST_F(RoomChatLines, TheWordFilterMasksTextButNeverTagsOrPictures) {
    // Words are separated by bars. Three of them are also tag names or part of a picture path, so
    // masking the finished HTML would break the line.
    pane.Filter = "img|span|Face|坏蛋";
    pane.AddChat(12, "坏蛋img", 0, "大家", false, TChatFont{},
                 R"(span 坏蛋 <img src="/kal/Picture/Face/a.gif">)", "", kHeadA, kHeadB);
    ASSERT_EQ(surface.lines.size(), 1);
    const QString line = surface.lines[0];
    // Both img and Face occur in this tag and must come through unmasked.
    EXPECT_TRUE(line.contains(R"(<IMG src="file:///kal/Picture/Face/a.gif">)"))
        << line.toStdString();
    EXPECT_TRUE(line.contains(R"(<img src="/kal/Picture/Head/a.gif" />)")) << line.toStdString();
    // The name has five characters, two Chinese and three Latin, and each becomes one X. The id in
    // brackets and the link key are untouched.
    EXPECT_TRUE(line.contains(R"(<span class="part2"><a href="link[12]">XXXXX[12]</a>)"))
        << line.toStdString();
    // The word span typed as chat text is masked like any other: four X, then two for the Chinese
    // word.
    EXPECT_TRUE(line.contains("XXXX XX ")) << line.toStdString();
    EXPECT_FALSE(line.contains("坏蛋")) << line.toStdString();
}

}  // namespace
}  // namespace kal::room
