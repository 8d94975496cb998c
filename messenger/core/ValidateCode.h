#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kal {

// The symbols of a validation code: no zero and no letter O, which read alike.
inline constexpr std::string_view kValidateSymbols = "123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kValidateCodeLength = 4;

struct ValidateRgb {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;

    bool operator==(const ValidateRgb&) const = default;
};

// How one character of the code is drawn.
struct ValidateGlyph {
    char Symbol = '1';
    int FontSize = 10;   // points, 10 to 13
    ValidateRgb Colour;  // each channel 0, 64, 128 or 192
    bool Bold = false;
    int OffsetX = 0;  // 0 to 4 pixels right of the pen
    int Y = 0;        // 0 to 7 pixels from the top
};

// A validation code and what its picture shows. The window fills its picture with
// kBackground, then, with the pen at kStartX, draws each glyph in kFontName at the pen plus
// OffsetX and at Y, and moves the pen to where it drew plus the character's text width.
struct ValidatePicture {
    static constexpr ValidateRgb kBackground{190, 235, 255};
    static constexpr std::string_view kFontName = "MS PMincho";
    static constexpr int kStartX = 1;

    std::string Code;
    std::array<ValidateGlyph, kValidateCodeLength> Glyphs{};
};

// A new code with its picture, every choice drawn from `random` with equal chances.
ValidatePicture MakeValidateCode(std::mt19937& random);
// The same from a generator of this thread, seeded once from the system.
ValidatePicture MakeValidateCode();

}  // namespace kal
