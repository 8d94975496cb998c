#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kal {
class IniFile;
}

// The two fonts of the chat controls (the input font of the loudspeaker composer and the chat
// font of the chat input) and how the per-user Config.ini keeps them. Pure text: the Qt side
// applies a font to its page or editor, this side says what the font is and how it is written.
namespace kal::room {

// The style set, in the bit order of the chat line's font styles.
enum TFontStyle : std::uint8_t {
    fsBold = 0x01,
    fsItalic = 0x02,
    fsUnderline = 0x04,
    fsStrikeOut = 0x08,
};
using TFontStyles = std::uint8_t;

struct TChatFont {
    std::string Name = "黑体";  // UTF-8
    int Size = 11;              // points
    std::uint32_t Color = 0;    // 0x00BBGGRR
    TFontStyles Styles = 0;

    bool operator==(const TChatFont&) const = default;
};

inline constexpr std::string_view kFontSection = "FONTCONFIG";          // the input font
inline constexpr std::string_view kChatFontSection = "CHATFONTCONFIG";  // the chat font
inline constexpr std::string_view kFontFileName = "Config.ini";

// "[" + "fsBold," "fsItalic," "fsUnderline," "fsStrikeOut" for each style held + "]"; the
// comma after the last style listed stays unless that style is fsStrikeOut.
std::string FontStylesToText(TFontStyles styles);
// Each style whose name the text contains (case-sensitive; order and separators do not matter).
TFontStyles TextToFontStyles(std::string_view text);

// The colour's identifier (clRed, clBtnFace...) when it has one, else "$" + eight upper-case hex
// digits of the 32-bit value.
std::string ColorToText(std::uint32_t color);
// An identifier, or an integer (hex after "$", decimal otherwise, a 32-bit pattern); nothing
// when the text is neither.
std::optional<std::uint32_t> TextToColor(std::string_view text);

// Reads one font section with the defaults of a missing key ("宋体", 10, black, no styles); a
// FontSize that is not a number reads as 10, a FontColor that does not read as black.
TChatFont ReadFontSection(const IniFile& ini, std::string_view section);
// FontName, FontSize, FontColor, FontStyles, in that order.
void WriteFontSection(IniFile& ini, std::string_view section, const TChatFont& font);

// The fonts file of a user's folder.
std::filesystem::path FontFile(const std::filesystem::path& userFolder);
// Reads the section from the user's Config.ini; a missing file gives the defaults.
TChatFont LoadFontFrom(const std::filesystem::path& userFolder, std::string_view section);
// Writes the section into the user's Config.ini only when that file exists (the configuration
// creates it with the user's password); false when nothing was written.
bool SaveFontTo(const std::filesystem::path& userFolder, std::string_view section,
                const TChatFont& font);

// A face name fit for a style sheet: quotes, semicolons, angle brackets, braces, backslashes
// and line ends dropped, so that a name from a file can never close its declaration.
std::string CheckedFontName(std::string_view name);
// The CSS declarations of a font on a page body, as (property, value): family, size in points,
// colour, weight, style and decoration.
std::vector<std::pair<std::string, std::string>> FontDeclarations(const TChatFont& font);
// The declarations as one style text.
std::string FontCss(const TChatFont& font);

}  // namespace kal::room
