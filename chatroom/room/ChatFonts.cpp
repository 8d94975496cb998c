/*
 * Converts chat fonts between three forms: the TChatFont value, the text keys of an ini section,
 * and CSS. Loading and saving go through ReadFontSection and WriteFontSection, which rely on
 * paired converters for colours and styles, so a change to one side of a pair needs the same
 * change on the other. The CSS side starts from FontDeclarations, and FontCss only joins its
 * result.
 */
#include "chatroom/room/ChatFonts.h"

#include <charconv>
#include <cstdio>

#include "chatroom/room/RoomText.h"
#include "platform/base/IniFile.h"

namespace kal::room {

namespace {

// Values are laid out as 0x00BBGGRR, so clRed is 0x0000FF and clBlue 0xFF0000. The names view
// string literals and stay valid for the whole run.
struct NamedColor {
    std::string_view name;
    std::uint32_t value;
};

// The high byte sets system colours apart from plain RGB values: clBtnFace is 0xFF000000 | 15 =
// 0xFF00000F.
constexpr std::uint32_t kSystemColor = 0xFF000000u;

// The colour identifiers of the settings files: the dialog's colours, clNone, clDefault and
// the system colours (0xFF000000 plus the system colour's index).
constexpr NamedColor kNamedColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", kSystemColor | 0},
    {"clBackground", kSystemColor | 1},
    {"clActiveCaption", kSystemColor | 2},
    {"clInactiveCaption", kSystemColor | 3},
    {"clMenu", kSystemColor | 4},
    {"clWindow", kSystemColor | 5},
    {"clWindowFrame", kSystemColor | 6},
    {"clMenuText", kSystemColor | 7},
    {"clWindowText", kSystemColor | 8},
    {"clCaptionText", kSystemColor | 9},
    {"clActiveBorder", kSystemColor | 10},
    {"clInactiveBorder", kSystemColor | 11},
    {"clAppWorkSpace", kSystemColor | 12},
    {"clHighlight", kSystemColor | 13},
    {"clHighlightText", kSystemColor | 14},
    {"clBtnFace", kSystemColor | 15},
    {"clBtnShadow", kSystemColor | 16},
    {"clGrayText", kSystemColor | 17},
    {"clBtnText", kSystemColor | 18},
    {"clInactiveCaptionText", kSystemColor | 19},
    {"clBtnHighlight", kSystemColor | 20},
    {"cl3DDkShadow", kSystemColor | 21},
    {"cl3DLight", kSystemColor | 22},
    {"clInfoText", kSystemColor | 23},
    {"clInfoBk", kSystemColor | 24},
    {"clHotLight", kSystemColor | 26},
    {"clGradientActiveCaption", kSystemColor | 27},
    {"clGradientInactiveCaption", kSystemColor | 28},
    {"clMenuHighlight", kSystemColor | 29},
    {"clMenuBar", kSystemColor | 30},
};

// Visits the whole table with no early stop; a caller that wants the first match has to guard
// against later ones itself.
template <typename F>
void ForEachNamedColor(F&& f) {
    for (const NamedColor& named : kNamedColors) f(named);
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Drops control characters as well as spaces. The unsigned cast matters: where char is signed,
// UTF-8 bytes from 0x80 up would be negative and be trimmed as blanks.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The whole text must be a number: "12pt" gives nothing, not 12. Both forms yield a 32-bit
// pattern, which the caller interprets.
std::optional<std::uint32_t> ParseInteger(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '$') {
        text.remove_prefix(1);
        // Eight hex digits fill 32 bits; longer text is refused even if the extra digits are
        // leading zeros.
        if (text.empty() || text.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }
    // Decimal, signed as the colour type is: "-16777201" is clBtnFace's pattern.
    std::int64_t value = 0;
    const char* first = text.data();
    // from_chars does not accept a plus sign, so it is stepped over here.
    if (text.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The 64-bit value makes this range test possible. Decimal 4294967295 is refused, although the
    // same pattern written as "$FFFFFFFF" is accepted.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

// Bold and italic give "[fsBold,fsItalic,]", no style gives "[]". TextToFontStyles searches for
// the names alone, so the leftover comma does not matter when reading back.
std::string FontStylesToText(TFontStyles styles) {
    std::string text = "[";
    if (styles & fsBold) text += "fsBold,";
    if (styles & fsItalic) text += "fsItalic,";
    if (styles & fsUnderline) text += "fsUnderline,";
    if (styles & fsStrikeOut) text += "fsStrikeOut";
    return text + "]";
}

TFontStyles TextToFontStyles(std::string_view text) {
    TFontStyles styles = 0;
    if (text.find("fsBold") != std::string_view::npos) styles |= fsBold;
    if (text.find("fsItalic") != std::string_view::npos) styles |= fsItalic;
    if (text.find("fsUnderline") != std::string_view::npos) styles |= fsUnderline;
    if (text.find("fsStrikeOut") != std::string_view::npos) styles |= fsStrikeOut;
    return styles;
}

// 0x0000FF gives "clRed"; 0x123456 has no name and gives "$00123456". TextToColor reads both forms
// back to the same value.
std::string ColorToText(std::uint32_t color) {
    std::string name;
    ForEachNamedColor([&](const NamedColor& named) {
        if (name.empty() && named.value == color) name = named.name;
    });
    if (!name.empty()) return name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", color);
    return hex;
}

// Names are tried before numbers and in any letter case. "FF0000" without the "$" is neither a
// name nor a decimal number and gives nothing.
std::optional<std::uint32_t> TextToColor(std::string_view text) {
    std::optional<std::uint32_t> found;
    const std::string_view trimmed = Trimmed(text);
    ForEachNamedColor([&](const NamedColor& named) {
        if (!found && EqualsIgnoringCase(named.name, trimmed)) found = named.value;
    });
    if (found) return found;
    return ParseInteger(trimmed);
}

// Sets every field, so the defaults in force are the ones given here, not those of TChatFont (黑体,
// 11).
TChatFont ReadFontSection(const IniFile& ini, std::string_view section) {
    TChatFont font;
    font.Name = ini.ReadString(section, "FontName", "宋体");
    // Read as text and parsed by ParseInteger, so "$0C" is accepted as 12 and "12pt" falls back to
    // 10.
    const std::optional<std::uint32_t> size =
        ParseInteger(ini.ReadString(section, "FontSize", "10"));
    font.Size = size ? static_cast<int>(*size) : 10;
    // A colour that does not read is black, not a failed load.
    font.Color = TextToColor(ini.ReadString(section, "FontColor", "000000")).value_or(0);
    font.Styles = TextToFontStyles(ini.ReadString(section, "FontStyles", "[]"));
    return font;
}

void WriteFontSection(IniFile& ini, std::string_view section, const TChatFont& font) {
    ini.WriteString(section, "FontName", font.Name);
    ini.WriteInteger(section, "FontSize", font.Size);
    ini.WriteString(section, "FontColor", ColorToText(font.Color));
    ini.WriteString(section, "FontStyles", FontStylesToText(font.Styles));
}

std::filesystem::path FontFile(const std::filesystem::path& userFolder) {
    return userFolder / kFontFileName;
}

TChatFont LoadFontFrom(const std::filesystem::path& userFolder, std::string_view section) {
    return ReadFontSection(IniFile(FontFile(userFolder)), section);
}

bool SaveFontTo(const std::filesystem::path& userFolder, std::string_view section,
                const TChatFont& font) {
    const std::filesystem::path file = FontFile(userFolder);
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be queried counts as missing, and
    // nothing is written.
    if (!std::filesystem::is_regular_file(file, error)) return false;
    IniFile ini(file);
    // Stops before any change, so a file that could not be read is not saved over.
    if (!ini.Loaded()) return false;
    WriteFontSection(ini, section, font);
    return ini.Save();
}

// Works byte by byte, which keeps UTF-8 names whole: the dropped characters are ASCII, and bytes
// of multi-byte characters are all 0x80 or above. Trimming comes last because dropping a quote can
// expose a blank. A name made only of dropped characters comes back empty.
std::string CheckedFontName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\'' || c == ';' || c == '<' || c == '>' || c == '{' || c == '}' ||
            c == '\\' || c == '\r' || c == '\n') {
            continue;
        }
        out += c;
    }
    return std::string(Trimmed(out));
}

std::vector<std::pair<std::string, std::string>> FontDeclarations(const TChatFont& font) {
    // Both line styles share one CSS property, where a second declaration would override the
    // first, so they are collected into one value. Each part brings a leading blank, and substr(1)
    // removes the first: "underline line-through".
    std::string decoration;
    if (font.Styles & fsUnderline) decoration += " underline";
    if (font.Styles & fsStrikeOut) decoration += " line-through";
    return {
        {"font-family", "\"" + CheckedFontName(font.Name) + "\""},
        {"font-size", std::to_string(font.Size) + "pt"},
        {"color", ColorToHtml(font.Color)},
        {"font-weight", font.Styles & fsBold ? "bold" : "normal"},
        {"font-style", font.Styles & fsItalic ? "italic" : "normal"},
        {"text-decoration", decoration.empty() ? "none" : decoration.substr(1)},
    };
}

// The family value contains double quotes, so this text needs escaping before it can stand in a
// double-quoted HTML attribute.
std::string FontCss(const TChatFont& font) {
    std::string css;
    for (const auto& [property, value] : FontDeclarations(font))
        css += property + ":" + value + ";";
    return css;
}

}  // namespace kal::room
