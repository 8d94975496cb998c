/*
 * Draws a random code and the look of its characters in one pass over the glyphs, so the text and
 * the picture agree.
 */
#include "messenger/core/ValidateCode.h"

namespace kal {
namespace {

int Pick(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

std::uint8_t Channel(std::mt19937& random) {
    return static_cast<std::uint8_t>(64 * Pick(random, 0, 3));
}

}  // namespace

ValidatePicture MakeValidateCode(std::mt19937& random) {
    // Channels of 0, 64, 128 and 192 can never give the background (190, 235, 255), so a
    // colour never has to be drawn again.
    ValidatePicture picture;
    for (ValidateGlyph& glyph : picture.Glyphs) {
        // Pick includes both ends, hence the minus one: 34 symbols give indexes 0 to 33.
        glyph.Symbol =
            kValidateSymbols[Pick(random, 0, static_cast<int>(kValidateSymbols.size()) - 1)];
        glyph.FontSize = 10 + Pick(random, 0, 3);
        // Braces evaluate left to right, so a given seed always yields the same colour.
        glyph.Colour = {Channel(random), Channel(random), Channel(random)};
        glyph.Bold = Pick(random, 0, 1) == 1;
        glyph.OffsetX = Pick(random, 0, 4);
        glyph.Y = Pick(random, 0, 7);
        picture.Code += glyph.Symbol;
    }
    return picture;
}

ValidatePicture MakeValidateCode() {
    // One generator per thread needs no lock.
    thread_local std::mt19937 random{std::random_device{}()};
    return MakeValidateCode(random);
}

}  // namespace kal
