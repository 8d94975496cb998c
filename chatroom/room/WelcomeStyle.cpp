/*
 * Turns a welcome style into its CSS text and back. The parser works from the right end of the
 * text: it takes the colour, then the font name, then the size, and cuts off what it has read so
 * that the next step sees only the rest. The shape words are searched last, in what stands before
 * the first digit. A missing or unreadable piece falls back to a default, so parsing has no
 * failure result.
 */
#include "chatroom/room/WelcomeStyle.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "chatroom/room/RoomText.h"

namespace kal::room {

namespace {

// Red is the low byte and blue the high one, so this is #0000FF in CSS.
constexpr std::uint32_t kBlue = 0xFF0000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the last run of digits that ends where `end` is (nothing when none ends there).
std::optional<int> NumberEndingAt(std::string_view text, std::size_t end) {
    // Walks back over the digits: for "font:bold 12" it stops in front of the 1 and reads 12.
    std::size_t begin = end;
    while (begin > 0 && IsDigit(text[begin - 1])) --begin;
    if (begin == end) return std::nullopt;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    // A number too large for int ends here and counts as no number.
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// A plain substring search, so "bolder" also counts as "bold".
bool HasWord(std::string_view words, std::string_view word) {
    return words.find(word) != std::string_view::npos;
}

}  // namespace

int WelcomeSizeIndex(int size) {
    const auto it = std::find(kWelcomeSizes.begin(), kWelcomeSizes.end(), size);
    // For example 12 gives index 4, while 13 is not in the list and gives 1, the entry for 9.
    return it == kWelcomeSizes.end() ? 1 : static_cast<int>(it - kWelcomeSizes.begin());
}

std::string_view WelcomeShapeWords(TWelcomeShape shape) {
    switch (shape) {
        case TWelcomeShape::Italic:
            return "italic ";
        case TWelcomeShape::Bold:
            return "bold ";
        case TWelcomeShape::BoldItalic:
            return "italic bold ";
        case TWelcomeShape::Normal:
            break;
    }
    // Reached for Normal and for a value outside the enumeration.
    return "normal ";
}

std::string BuildWelcomeStyle(const TWelcomeStyle& style) {
    // The shape words end in a blank, so the size can follow directly. The default style gives
    // "font:normal 9pt 宋体;color:#0000FF".
    return "font:" + std::string(WelcomeShapeWords(style.Shape)) + std::to_string(style.Size) +
           "pt " + style.Font + ";color:" + ColorToHtml(style.Color);
}

TWelcomeStyle ParseWelcomeStyle(std::string_view text) {
    TWelcomeStyle style;
    text = TrimBlanks(text);

    // The colour has to go first; otherwise it would end up in the font name, which runs to the
    // end of the text.
    const std::size_t colorAt = text.find("color:");
    style.Color = kBlue;
    if (colorAt != std::string_view::npos) {
        const std::uint32_t color = HtmlToColor(text.substr(colorAt + 6, 7));
        style.Color = color;
        // What stands before the separator in front of "color:" (one whole character).
        std::size_t end = colorAt;
        // Steps back over UTF-8 continuation bytes to the lead byte, so a three-byte "；" is
        // removed whole, just like a one-byte ";".
        if (end > 0) --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }

    const std::size_t ptAt = text.find("pt");
    if (ptAt == std::string_view::npos) {
        style.Font = "宋体";
    } else {
        style.Font = std::string(TrimBlanks(text.substr(ptAt + 2)));
        text = text.substr(0, ptAt);
    }

    // The text now ends where "pt" stood, so the digits must touch it. Without a "pt" a number at
    // the very end still counts.
    const std::optional<int> size = NumberEndingAt(text, text.size());
    style.Size = size.value_or(9);
    // The words between "font:" and the size; the number may follow a word without a blank.
    const std::size_t colon = text.find(':');
    std::string_view words = colon == std::string_view::npos ? text : text.substr(colon + 1);
    // Cutting at the first digit turns "bold12" into "bold". Without a digit the whole rest is
    // searched.
    words = words.substr(0, words.find_first_of("0123456789"));
    const bool italic = HasWord(words, "italic");
    const bool bold = HasWord(words, "bold");
    style.Shape = italic && bold ? TWelcomeShape::BoldItalic
                  : italic       ? TWelcomeShape::Italic
                  : bold         ? TWelcomeShape::Bold
                                 : TWelcomeShape::Normal;
    return style;
}

}  // namespace kal::room
