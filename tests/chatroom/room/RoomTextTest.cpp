/*
 * Pins the room's text helpers with literal inputs and results: member links, welcome templates,
 * filtered styles and markup, colour and flag packing, the hex cipher and the picture look-up. The
 * text tests are plain calls without shared state. The cipher test switches the key file for the
 * whole process and must switch it back, and the picture tests work in a temporary folder made and
 * removed around each one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/RoomText.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/Keys.h"

namespace kal::room {
namespace {

TEST(RoomTextTest, AMemberIsHisEscapedNicknameAndALinkTheOwnUserIsYou) {
    // The last argument is the own user's id. It differs from 42 here, so a link is made; where
    // both ids are equal the result is the bare "你".
    EXPECT_EQ(MemberLink(42, "小明", 1), "小明<a href=\"link[42]\">[42]</a>");
    EXPECT_EQ(MemberLink(42, "<b>\"x\"&'", 1),
              "&lt;b&gt;&quot;x&quot;&amp;&#39;<a href=\"link[42]\">[42]</a>");
    EXPECT_EQ(MemberLink(1, "me", 1), "你");
    EXPECT_EQ(MemberTarget(7), "link[7]");
}

TEST(RoomTextTest, WelcomeTemplatesAreFilledByTheirShape) {
    // Of these values only the level name "<vip>" is escaped on filling; the picture and the
    // member are ready markup and go in as they are.
    TWelcomeValues v{"LINE", "<img src=\"p.gif\">", "<vip>", "M<a>", 42};
    struct Case {
        std::string tmpl, out;
    };
    // Two shapes are filled: a lone %s takes the line, and three %s with a %d take picture, level,
    // member and id. "%%" does not count as a placeholder. Whatever else the template holds, the
    // plain line replaces it whole.
    for (const Case& c : std::vector<Case>{
             {"<b>%s</b>", "<b>LINE</b>"},
             {"%s %s %s(%d)", "<img src=\"p.gif\"> &lt;vip&gt; M<a>(42)"},
             {"100%% %s", "100% LINE"},
             {"%s %s", "LINE"},     // two arguments: the line alone
             {"%d", "LINE"},        // a number only
             {"%s %n %x", "LINE"},  // directives that would read what is not there
             {"", "LINE"},
             {"no placeholder", "LINE"},
             {"%", "LINE"},
         }) {
        EXPECT_EQ(FillWelcomeTemplate(c.tmpl, v), c.out) << c.tmpl;
    }
    EXPECT_EQ(FillWelcomeTemplate(TkalTypeCFG::kDefaultWelcome, v),
              "<FONT STYLE=\"font: 10pt 黑体; color:red\"><b>【系统】: <img src=\"p.gif\">欢迎 "
              "&lt;vip&gt; M<a>(42) 进入房间<b></FONT>");
}

TEST(RoomTextTest, StylesKeepOnlyCheckedFontDeclarations) {
    EXPECT_EQ(CheckedFontStyle(" font: 10pt 宋体; color: #FF0000 "),
              "font:10pt 宋体; color:#FF0000");
    // A refused declaration is dropped by itself and the ones beside it stay.
    EXPECT_EQ(CheckedFontStyle("background:url(javascript:x); color:red"), "color:red");
    EXPECT_EQ(CheckedFontStyle("x:expression(alert(1))"), "");
    // In CSS "\72 " is an escaped "r", so this spells "red"; a value with an escape is refused all
    // the same.
    EXPECT_EQ(CheckedFontStyle("color:\\72 ed"), "");
    EXPECT_EQ(CheckedFontStyle(""), "");
}

TEST(RoomTextTest, ServerHtmlIsReducedToWhatAPaneMayShow) {
    // A script goes together with its content, while a refused link loses its tags and keeps its
    // text.
    EXPECT_EQ(SanitizeRoomHtml("<B>hi</B><script>x()</script>"), "<B>hi</B>");
    EXPECT_EQ(SanitizeRoomHtml("<a href=\"javascript:x\" onclick=\"y\">t</a>"), "t");
    EXPECT_EQ(SanitizeRoomHtml("1 < 2 & 3"), "1 &lt; 2 &amp; 3");
}

TEST(RoomTextTest, TextUtilitiesFollowTheirEdgeCases) {
    EXPECT_EQ(StripAngleChars("a<b>c"), "abc");
    // The text ends at the first line break; what follows is dropped.
    EXPECT_EQ(StripAngleChars("ab\r\ncd"), "ab");
    // A ">" ahead of the first "<" leaves the text as it was.
    EXPECT_EQ(StripHtmlTags("a>b<c>d"), "a>b<c>d");
    EXPECT_EQ(StripHtmlTags("<B>one</B>\r\ntwo"), "one");
    EXPECT_EQ(DeleteHtmlTags("<i>x</i>y"), "xy");
    EXPECT_EQ(StripLinks("see <A href=\"http://a\">one</A> and <A href=\"b\">two</A><BR><!--  -->"),
              "see one and two");
    // The match is case-sensitive: "<A" is stripped, "<a" stays.
    EXPECT_EQ(StripLinks("<a href=x>lower</a>"), "<a href=x>lower</a>");
    EXPECT_EQ(StripLinks("A> first <A x"), "A> first <A x");
    // A break at the very end is dropped, and a lone CR or LF is no break.
    EXPECT_EQ(CrLfToHtmlBreaks("a\r\nb\r\n"), "a<BR><!--  -->b");
    EXPECT_EQ(CrLfToHtmlBreaks("a\rb\n"), "a\rb\n");
    // Positions count from 1: the last "ab" starts at index 4, giving 5, which leaves 0 free for
    // "not found".
    EXPECT_EQ(LastPos("ab", "xabyab"), 5u);
    EXPECT_EQ(LastPos("q", "xab"), 0u);
}

TEST(RoomTextTest, ColoursAndFlags) {
    EXPECT_EQ(ColorToHtml(255), "#FF0000");
    // Red is the low byte: 0x123456 holds red 56, green 34 and blue 12, written in that order.
    EXPECT_EQ(ColorToHtml(0x00123456), "#563412");
    EXPECT_EQ(HtmlToColor("#FF0000"), 255u);
    EXPECT_EQ(HtmlToColor("#ff0000"), 255u);
    EXPECT_EQ(HtmlToColor("red"), 0u);
    // Without "#" the text is a decimal number read red first: 255 is 0000FF, pure blue, which is
    // 0xFF0000 with blue in the high byte.
    EXPECT_EQ(HtmlToColor("255"), 0xFF0000u);
    // Pair 3 is bits 6 and 7: the first flag alone gives 64, the second alone 128.
    EXPECT_EQ(MakeRoomFlagPair(3, true, false), 64u);
    bool first = true, second = false;
    GetRoomFlagPair(128, 3, first, second);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(TestRoomFlag(0x55, 6));
    EXPECT_FALSE(TestRoomFlag(0x55, 7));
    // A position past the 32 bits reads as clear, even with all of them set.
    EXPECT_FALSE(TestRoomFlag(0xFFFFFFFF, 40));
    EXPECT_EQ(MakeRoomFlag(4, true), 16u);
    EXPECT_EQ(MakeRoomFlag(4, false), 0u);
}

TEST(RoomTextTest, TheHexCipherUsesTheInstallationsKey) {
    Keys::SetFile(KAL_TEST_KEYS);
    const std::string hex = EncryptToHex("relay 1234");
    // Ten bytes become two hex digits each, plus two more characters.
    EXPECT_EQ(hex.size(), 2 + 2 * 10u);
    EXPECT_EQ(DecipherHexText(hex, Keys::HexStringKey()), "relay 1234");
    // The key file is a process-wide setting, so it is reset for the tests that follow.
    Keys::SetFile({});
}

class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kalpicXXXXXX").string();
        // mkdtemp writes the real name over the X's in tmpl, so folder_ can be set only
        // afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        folder_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
    std::string Path(const std::string& name) { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

TEST_F(PictureFileTest, TheLevelsPictureThenTheDefaultThenNothing) {
    TUserInfo_Chat user;
    // The blanks around the name are trimmed before the look-up, which is why "会员.bmp" is found
    // below.
    user.Level().SetName(" 会员 ");
    EXPECT_EQ(GetHeadPicture(folder_, &user), "");
    Touch("默认.bmp");
    EXPECT_EQ(GetPictureFile(folder_, ".bmp", &user), Path("默认.bmp"));
    EXPECT_EQ(GetPictureFile(folder_, ".bmp", nullptr), Path("默认.bmp"));
    Touch("会员.bmp");
    EXPECT_EQ(GetPictureFile(folder_, ".bmp", &user), Path("会员.bmp"));
    EXPECT_EQ(GetHeadPicture(folder_, &user), Path("会员.bmp"));
    Touch("会员.gif");
    // The bmp still exists here: for a head picture the gif is preferred.
    EXPECT_EQ(GetHeadPicture(folder_, &user), Path("会员.gif"));
}

TEST_F(PictureFileTest, ALevelNameCannotLeaveTheFolder) {
    std::filesystem::create_directories(folder_ / "sub");
    // The file lies where "../secret" with ".bmp" would lead from "sub", so the empty result means
    // that the name was refused, not that nothing was there.
    std::ofstream(folder_ / "secret.bmp") << "x";
    TUserInfo_Chat user;
    user.Level().SetName("../secret");
    EXPECT_EQ(GetPictureFile(folder_ / "sub", ".bmp", &user), "");
}

}  // namespace
}  // namespace kal::room
