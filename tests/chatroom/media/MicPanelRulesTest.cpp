/*
 * Pins down the rules behind a microphone panel with tables of input and expected output: size
 * steps, gauge lift, time text, border cursors and nickname cutting. A fixture with its own
 * temporary folder then covers the claiming of numbered files, which creates the file it names and
 * reports failure as an empty result. The caller's counter carries the last number used from one
 * claim to the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chatroom/media/MicPanelRules.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;

// The step count is the asked width plus 10, divided by 44 and held between 4 and 15. Each step
// adds 44 by 36 to the picture, and the panel adds 14 and 54 around it: 234 gives 244 / 44 = 5, so
// 220 by 180 inside 234 by 234.
TEST(MicPanelRules, TheWidthDecidesThePanelAndPictureSizes) {
    struct Case {
        int asked;
        int steps, videoW, videoH, panelW, panelH;
    } cases[] = {
        {300, 7, 308, 252, 322, 306},  // n = 310 div 44
        {10, 4, 176, 144, 190, 198},   // below the smallest
        {190, 4, 176, 144, 190, 198},  {234, 5, 220, 180, 234, 234},
        {380, 8, 352, 288, 366, 342},  // what enlarging 190 asks for
        {672, 15, 660, 540, 674, 594}, {700, 15, 660, 540, 674, 594},  // above the largest
    };
    for (const Case& c : cases) {
        const TMicPanelSize s = MicPanelSizeFor(c.asked);
        EXPECT_EQ(s.Steps, c.steps) << c.asked;
        EXPECT_EQ(s.VideoWidth, c.videoW) << c.asked;
        EXPECT_EQ(s.VideoHeight, c.videoH) << c.asked;
        EXPECT_EQ(s.PanelWidth, c.panelW) << c.asked;
        EXPECT_EQ(s.PanelHeight, c.panelH) << c.asked;
    }
}

// Levels 1 to 29 gain 10, while 0 stays 0 and levels from 30 are shown as they are.
TEST(MicPanelRules, FaintLevelsAreLiftedOnTheGauge) {
    const std::pair<int, int> cases[] = {{5, 15}, {30, 30}, {0, 0}, {1, 11}, {29, 39}, {100, 100}};
    for (const auto& [volume, shown] : cases) EXPECT_EQ(GaugeValueFor(volume), shown) << volume;
}

TEST(MicPanelRules, MicrophoneTimeIsShownInWholeSeconds) {
    EXPECT_EQ(MicTimeText(90500), "麦时:90秒");
    EXPECT_EQ(MicTimeText(999), "麦时:0秒");
}

// The side borders are 6 pixels deep: at width 190, x 0 to 5 is left and 184 to 189 right, so 6
// and 183 are already inside. Where two borders meet, the corner wins.
TEST(MicPanelRules, EveryBorderAndCornerHasItsCursorCode) {
    constexpr int w = 190;
    constexpr int h = 198;
    struct Case {
        int x, y;
        TMicCursor code;
    } cases[] = {
        {0, 100, TMicCursor::Left},       {5, 100, TMicCursor::Left},
        {189, 100, TMicCursor::Right},    {184, 100, TMicCursor::Right},
        {100, 0, TMicCursor::Top},        {0, 0, TMicCursor::TopLeft},
        {189, 3, TMicCursor::TopRight},   {100, 197, TMicCursor::Bottom},
        {2, 197, TMicCursor::BottomLeft}, {189, 197, TMicCursor::BottomRight},
        {6, 6, TMicCursor::Inside},       {183, 191, TMicCursor::Inside},
        {100, 100, TMicCursor::Inside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicCursorAt(c.x, c.y, w, h), c.code) << c.x << "," << c.y;
    }
}

// The limit counts GBK bytes, so eight Chinese characters fill it. After a leading "a", seven make
// 15 and an eighth would end at 17, so it is dropped whole.
TEST(MicPanelRules, TheNameLabelKeepsSixteenBytesOfWholeCharacters) {
    const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
    // "丂" is 0x81 0x40 in GBK: a lead byte below 0xA0 still starts a two-byte character.
    const std::string lowLead = "a丂丂丂丂丂丂丂丂";
    struct Case {
        std::string nick;
        std::string shown;
    } cases[] = {
        {twenty, "一二三四五六七八"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {lowLead, "a丂丂丂丂丂丂丂"},
        {"   ", ""},
        {"", ""},
        {"bob", "bob"},
    };
    ASSERT_EQ(Gbk::FromUtf8("丂"), "\x81\x40");
    for (const Case& c : cases) EXPECT_EQ(CutMicNickName(c.nick), c.shown) << c.nick;
}

class NumberedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-names-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        folder_ = tmpl;
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(NumberedFiles, NamesCountFromOneAndSkipTakenNumbers) {
    std::ofstream(folder_ / "abc002.bmp") << "taken";
    int counter = 0;
    EXPECT_EQ(ClaimNumberedFile(folder_, "abc", counter, ".bmp"), folder_ / "abc001.bmp");
    // Number 2 is taken, so this claim moves on from 1 to 3 and leaves the counter there.
    EXPECT_EQ(ClaimNumberedFile(folder_, "abc", counter, ".bmp"), folder_ / "abc003.bmp");
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(fs::file_size(folder_ / "abc002.bmp"), 5u) << "a taken name is never touched";
    EXPECT_EQ(fs::status(folder_ / "abc001.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NumberedFiles, AnotherMembersNicknameStaysInsideTheFolder) {
    int counter = 0;
    // Joined unchanged, "../x" would land beside the folder, and "/x" would replace the folder's
    // path altogether.
    for (const char* nick : {"../x", "../../x", "/x", "..\\x"}) {
        counter = 0;
        const auto file = ClaimNumberedFile(folder_, nick, counter, ".avi");
        ASSERT_TRUE(file) << nick;
        EXPECT_EQ(file->parent_path(), folder_) << nick;
        fs::remove(*file);
    }
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "x001.avi"));
}

TEST_F(NumberedFiles, AFolderThatCannotBeMadeGivesNoName) {
    // A plain file where the folder should be refuses even root, who writes anywhere else.
    const fs::path blocked = folder_ / "file";
    std::ofstream(blocked) << "x";
    int counter = 0;
    EXPECT_FALSE(ClaimNumberedFile(blocked, "abc", counter, ".avi"));
    EXPECT_FALSE(ClaimNumberedFile(blocked / "below", "abc", counter, ".avi"));
}

}  // namespace
}  // namespace kal::room
