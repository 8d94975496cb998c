#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The style of a room's welcome text, as the room record and the font dialog keep it: a CSS
// declaration "font:<shape words><size>pt <font name>;color:#RRGGBB" that every client puts
// into the STYLE attribute of the welcome line.
namespace kal::room {

// The font dialog's shape list: 常规, 斜体, 粗体, 粗斜体.
enum class TWelcomeShape { Normal = 0, Italic = 1, Bold = 2, BoldItalic = 3 };

struct TWelcomeStyle {
    std::string Font = "宋体";  // UTF-8, blanks trimmed
    TWelcomeShape Shape = TWelcomeShape::Normal;
    int Size = 9;                    // points
    std::uint32_t Color = 0xFF0000;  // 0x00BBGGRR: blue
};

// The sizes the font dialog offers, in list order; a size not among them shows as index 1.
inline constexpr std::array<int, 8> kWelcomeSizes{8, 9, 10, 11, 12, 14, 16, 18};
int WelcomeSizeIndex(int size);

// The style given to a room that has none (and by the dialog's "默认").
inline constexpr std::string_view kDefaultWelcomeStyle = "font:normal 9pt 宋体;color:#0000FF";

// The CSS words of a shape, each followed by one blank.
std::string_view WelcomeShapeWords(TWelcomeShape shape);

std::string BuildWelcomeStyle(const TWelcomeStyle& style);
// Reads a style as a browser would render it: the shape from the words before the size
// ("italic", "bold", in any order, also the older "bold and italic"), the size from the number
// before "pt" (9 when none reads), the font from what follows "pt" ("宋体" when there is no
// "pt"), the colour from the seven characters after "color:" (blue when absent).
TWelcomeStyle ParseWelcomeStyle(std::string_view text);

}  // namespace kal::room
