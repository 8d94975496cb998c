/*
 * Checks how a chat font becomes text and comes back: its styles and colour as strings, the whole
 * font as a section of Config.ini, and as CSS for a page. The conversion tests run both directions
 * over the same table, so writer and reader must agree. The file tests use a fresh temporary
 * folder each and show that saving needs an existing Config.ini, while loading falls back to
 * defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "chatroom/room/ChatFonts.h"
#include "platform/base/IniFile.h"

namespace kal::room {
namespace {

// Each style adds its name and a comma except fsStrikeOut, which comes last and adds none. Reading
// needs neither brackets, commas nor this order.
TEST(ChatFontsTest, StyleTextsListEachStyleAndKeepTheCommaUnlessStrikeOutEndsIt) {
    struct Case {
        TFontStyles styles;
        std::string text;
    };
    const Case cases[] = {
        {0, "[]"},
        {fsBold, "[fsBold,]"},
        {fsBold | fsItalic, "[fsBold,fsItalic,]"},
        {fsUnderline, "[fsUnderline,]"},
        {fsStrikeOut, "[fsStrikeOut]"},
        {fsBold | fsItalic | fsUnderline | fsStrikeOut,
         "[fsBold,fsItalic,fsUnderline,fsStrikeOut]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontStylesToText(c.styles), c.text);
        EXPECT_EQ(TextToFontStyles(c.text), c.styles) << c.text;
    }
    EXPECT_EQ(TextToFontStyles("fsStrikeOut fsBold"), fsBold | fsStrikeOut);
    EXPECT_EQ(TextToFontStyles("[fsbold]"), 0);  // names are case-sensitive
}

// Red is the lowest byte, so 0x0000FF is clRed. A value without an identifier is written as $ and
// eight hex digits.
TEST(ChatFontsTest, ColoursAreWrittenByTheirIdentifierOrAsHexAndReadBackBothWays) {
    struct Case {
        std::uint32_t color;
        std::string text;
    };
    const Case cases[] = {
        {0x000000, "clBlack"},   {0x0000FF, "clRed"},       {0xF0CAA6, "clSkyBlue"},
        {0xA4A0A0, "clMedGray"}, {0xFF00000F, "clBtnFace"}, {0xFF00001E, "clMenuBar"},
        {0x1FFFFFFF, "clNone"},  {0x123456, "$00123456"},   {0xFF000019, "$FF000019"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorToText(c.color), c.text);
        EXPECT_EQ(TextToColor(c.text), c.color) << c.text;
    }
    EXPECT_EQ(TextToColor("000000"), 0u);
    EXPECT_EQ(TextToColor("255"), 0xFFu);
    // A signed decimal is taken as its 32-bit pattern: 4294967296 - 16777201 = 4278190095, which
    // is 0xFF00000F or clBtnFace.
    EXPECT_EQ(TextToColor("-16777201"), 0xFF00000Fu);
    EXPECT_EQ(TextToColor("$ff"), 0xFFu);
    // Unlike style names, colour identifiers are read without regard to case.
    EXPECT_EQ(TextToColor("clred"), 0x0000FFu);
    // Unreadable text gives nullopt and not 0, because 0 is a valid colour, black.
    EXPECT_EQ(TextToColor("red"), std::nullopt);
    EXPECT_EQ(TextToColor("$"), std::nullopt);
    EXPECT_EQ(TextToColor("12abc"), std::nullopt);
}

class ChatFontsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("chat-fonts-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // code under test reads it.
    void WriteConfig(const std::string& text) { std::ofstream(folder_ / "Config.ini") << text; }

    std::filesystem::path folder_;
};

TEST_F(ChatFontsFile, BothFontsGoThroughTheUsersConfigAndBackInTheirOwnSections) {
    WriteConfig("[Set]\nUserPwd=secret\n");
    const TChatFont input{"宋体", 9, 0x0000FF, fsBold};
    const TChatFont chat{"楷体", 24, 0x123456, fsItalic | fsUnderline | fsStrikeOut};
    ASSERT_TRUE(SaveFontTo(folder_, kFontSection, input));
    ASSERT_TRUE(SaveFontTo(folder_, kChatFontSection, chat));

    EXPECT_EQ(LoadFontFrom(folder_, kFontSection), input);
    EXPECT_EQ(LoadFontFrom(folder_, kChatFontSection), chat);
    const IniFile ini(folder_ / "Config.ini");
    // Saving a font must leave the user's other settings in the same file alone.
    EXPECT_EQ(ini.ReadString("Set", "UserPwd", ""), "secret");
    // The vectors are compared in order, so this fixes the sequence of the keys as well as their
    // names.
    EXPECT_EQ(ini.ReadSection("CHATFONTCONFIG"),
              (std::vector<std::string>{"FontName", "FontSize", "FontColor", "FontStyles"}));
    EXPECT_EQ(ini.ReadString("CHATFONTCONFIG", "FontColor", ""), "$00123456");
    EXPECT_EQ(ini.ReadString("FONTCONFIG", "FontColor", ""), "clRed");
    EXPECT_EQ(ini.ReadString("CHATFONTCONFIG", "FontStyles", ""),
              "[fsItalic,fsUnderline,fsStrikeOut]");
}

TEST_F(ChatFontsFile, WithoutTheUsersConfigLoadingGivesTheDefaultsAndSavingWritesNothing) {
    const TChatFont defaults{"宋体", 10, 0, 0};
    EXPECT_EQ(LoadFontFrom(folder_, kChatFontSection), defaults);
    EXPECT_FALSE(SaveFontTo(folder_, kChatFontSection, TChatFont{}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Config.ini"));
}

// Each value falls back by itself: the bad size becomes 10 and the bad colour 0, while the name
// and styles beside them are kept.
TEST_F(ChatFontsFile, UnreadableSizesAndColoursReadAsTheDefaults) {
    WriteConfig(
        "[CHATFONTCONFIG]\nFontName=黑体\nFontSize=big\nFontColor=reddish\n"
        "FontStyles=[fsBold,]\n");
    const TChatFont font = LoadFontFrom(folder_, kChatFontSection);
    EXPECT_EQ(font.Name, "黑体");
    EXPECT_EQ(font.Size, 10);
    EXPECT_EQ(font.Color, 0u);
    EXPECT_EQ(font.Styles, fsBold);
}

TEST(ChatFontsTest, AFontOnAPageIsCheckedCss) {
    // The bytes swap for CSS: 0x0000FF holds red in its low byte and comes out as #FF0000.
    EXPECT_EQ(FontCss({"黑体", 11, 0x0000FF, fsBold | fsUnderline | fsStrikeOut}),
              "font-family:\"黑体\";font-size:11pt;color:#FF0000;font-weight:bold;"
              "font-style:normal;text-decoration:underline line-through;");
    // Double quotes, semicolons and braces are dropped from the name, so it cannot end its quoted
    // string and start a rule of its own.
    EXPECT_EQ(FontCss({"x\";}body{background:url(http://a/)", 9, 0, fsItalic}),
              "font-family:\"xbodybackground:url(http://a/)\";font-size:9pt;color:#000000;"
              "font-weight:normal;font-style:italic;text-decoration:none;");
}

}  // namespace
}  // namespace kal::room
