/*
 * These tests draw many validation codes and check that each symbol, colour, size and position
 * stays within its range and that the values vary. A seeded generator drives the range test, and
 * the overload without a generator drives the one that looks for repeats.
 */
#include <gtest/gtest.h>

#include <set>

#include "messenger/core/ValidateCode.h"

namespace kal {
namespace {

bool IsChannel(std::uint8_t v) { return v == 0 || v == 64 || v == 128 || v == 192; }

TEST(ValidateCode, EveryCodeHasFourSymbolsWithoutZeroOrO) {
    // A fixed seed makes the 2000 codes the same on each run with the same generator and drawing
    // code, so the coverage checks at the end do not fail by chance.
    std::mt19937 random(20240501);
    std::set<char> seen;
    std::set<int> sizes;
    std::set<bool> bold;
    for (int i = 0; i < 2000; ++i) {
        const ValidatePicture picture = MakeValidateCode(random);
        ASSERT_EQ(picture.Code.size(), kValidateCodeLength);
        EXPECT_EQ(picture.Code.find_first_of("0O"), std::string::npos) << picture.Code;
        for (std::size_t k = 0; k < kValidateCodeLength; ++k) {
            const ValidateGlyph& glyph = picture.Glyphs[k];
            EXPECT_EQ(glyph.Symbol, picture.Code[k]);
            EXPECT_NE(kValidateSymbols.find(glyph.Symbol), std::string_view::npos);
            EXPECT_GE(glyph.FontSize, 10);
            EXPECT_LE(glyph.FontSize, 13);
            EXPECT_TRUE(IsChannel(glyph.Colour.Red) && IsChannel(glyph.Colour.Green) &&
                        IsChannel(glyph.Colour.Blue));
            // A glyph in the background colour could not be seen, so that one combination of
            // channel values is excluded.
            EXPECT_NE(glyph.Colour, ValidatePicture::kBackground);
            EXPECT_GE(glyph.OffsetX, 0);
            EXPECT_LE(glyph.OffsetX, 4);
            EXPECT_GE(glyph.Y, 0);
            EXPECT_LE(glyph.Y, 7);
            seen.insert(glyph.Symbol);
            sizes.insert(glyph.FontSize);
            bold.insert(glyph.Bold);
        }
    }
    EXPECT_EQ(kValidateSymbols.size(), 34u);
    EXPECT_EQ(seen.size(), 34u);  // every symbol can come up
    // Four sizes, 10 to 13, and both weights must turn up, so neither limit of the range is out of
    // reach.
    EXPECT_EQ(sizes.size(), 4u);
    EXPECT_EQ(bold.size(), 2u);
}

TEST(ValidateCode, CodesVaryFromOneToTheNext) {
    std::set<std::string> codes;
    for (int i = 0; i < 50; ++i) codes.insert(MakeValidateCode().Code);
    // Four places with 34 symbols each allow 1,336,336 codes, so repeats among 50 should be rare.
    // The limit still leaves room for a few.
    EXPECT_GT(codes.size(), 45u);
}

}  // namespace
}  // namespace kal
