#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chatroom/room/WelcomeStyle.h"

namespace kal::room {
namespace {

constexpr std::uint32_t kBlue = 0xFF0000;  // 0x00BBGGRR
constexpr std::uint32_t kRed = 0x0000FF;

TEST(WelcomeStyleTest, EachShapeIsWrittenAsCssAndReadsBackAsItself) {
    struct Case {
        TWelcomeShape shape;
        std::string style;
    };
    for (const Case& c : std::vector<Case>{
             {TWelcomeShape::Normal, "font:normal 12pt 黑体;color:#FF0000"},
             {TWelcomeShape::Italic, "font:italic 12pt 黑体;color:#FF0000"},
             {TWelcomeShape::Bold, "font:bold 12pt 黑体;color:#FF0000"},
             {TWelcomeShape::BoldItalic, "font:italic bold 12pt 黑体;color:#FF0000"},
         }) {
        const TWelcomeStyle style{.Font = "黑体", .Shape = c.shape, .Size = 12, .Color = kRed};
        EXPECT_EQ(BuildWelcomeStyle(style), c.style);
        const TWelcomeStyle back = ParseWelcomeStyle(c.style);
        EXPECT_EQ(back.Shape, c.shape) << c.style;
        EXPECT_EQ(back.Size, 12) << c.style;
        EXPECT_EQ(back.Font, "黑体") << c.style;
        EXPECT_EQ(back.Color, kRed) << c.style;
    }
}

TEST(WelcomeStyleTest, OlderStylesReadAsWhatTheirWordsRender) {
    struct Case {
        std::string style;
        TWelcomeShape shape;
        int size;
        std::string font;
    };
    for (const Case& c : std::vector<Case>{
             // "斜体" used to be written "bold ", "粗体" "italic ": they render as they say.
             {"font:bold 10pt 宋体;color:#0000FF", TWelcomeShape::Bold, 10, "宋体"},
             {"font:italic 10pt 宋体;color:#0000FF", TWelcomeShape::Italic, 10, "宋体"},
             // "粗斜体" with no blank before the size.
             {"font:bold and italic12pt 隶书;color:#0000FF", TWelcomeShape::BoldItalic, 12, "隶书"},
             // The older default, without a blank before the font.
             {"font:normal 9pt宋体;color:#0000FF", TWelcomeShape::Normal, 9, "宋体"},
             {"  font:normal 16pt 幼圆 ;color:#0000FF  ", TWelcomeShape::Normal, 16, "幼圆"},
             // No separator before "color:": the character in front goes whole.
             {"font:normal 11pt 隶书color:#0000FF", TWelcomeShape::Normal, 11, "隶"},
         }) {
        const TWelcomeStyle s = ParseWelcomeStyle(c.style);
        EXPECT_EQ(s.Shape, c.shape) << c.style;
        EXPECT_EQ(s.Size, c.size) << c.style;
        EXPECT_EQ(s.Font, c.font) << c.style;
        EXPECT_EQ(s.Color, kBlue) << c.style;
    }
}

TEST(WelcomeStyleTest, MissingPartsReadAsTheDefaults) {
    // No "color:": blue. No "pt": 宋体. No number: 9. Nothing at all: the default style.
    const TWelcomeStyle noColor = ParseWelcomeStyle("font:bold 14pt 黑体");
    EXPECT_EQ(noColor.Color, kBlue);
    EXPECT_EQ(noColor.Font, "黑体");
    EXPECT_EQ(noColor.Size, 14);
    const TWelcomeStyle noPt = ParseWelcomeStyle("font:italic 黑体;color:#00FF00");
    EXPECT_EQ(noPt.Font, "宋体");
    EXPECT_EQ(noPt.Size, 9);
    EXPECT_EQ(noPt.Shape, TWelcomeShape::Italic);
    EXPECT_EQ(noPt.Color, 0x00FF00u);
    const TWelcomeStyle empty = ParseWelcomeStyle("");
    EXPECT_EQ(BuildWelcomeStyle(empty), kDefaultWelcomeStyle);
    EXPECT_EQ(BuildWelcomeStyle(ParseWelcomeStyle(kDefaultWelcomeStyle)), kDefaultWelcomeStyle);
    // A colour that does not read is black, as the colour routine reads it.
    EXPECT_EQ(ParseWelcomeStyle("font:normal 9pt 宋体;color:#zzzzzz").Color, 0u);
}

TEST(WelcomeStyleTest, SizesOutsideTheListShowAsNine) {
    for (std::size_t i = 0; i < kWelcomeSizes.size(); ++i) {
        EXPECT_EQ(WelcomeSizeIndex(kWelcomeSizes[i]), static_cast<int>(i));
    }
    EXPECT_EQ(WelcomeSizeIndex(13), 1);
    EXPECT_EQ(WelcomeSizeIndex(0), 1);
    EXPECT_EQ(WelcomeSizeIndex(72), 1);
}

}  // namespace
}  // namespace kal::room
