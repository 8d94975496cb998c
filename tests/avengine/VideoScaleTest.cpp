// The display's geometry and its fixed-point bilinear scaler.
#include <gtest/gtest.h>

#include <vector>

#include "avengine/VideoScale.h"

namespace kal {
namespace {

TEST(VideoScale, RoundingTakesHalvesToTheEvenNeighbour) {
    struct Case {
        std::int64_t num, den, rounded;
    };
    for (const Case c : {Case{165, 2, 82}, Case{167, 2, 84}, Case{1312, 10, 131},
                         Case{1125, 10, 112}, Case{7500, 100, 75}, Case{-5, 2, -2}, Case{10, 4, 2},
                         Case{14, 4, 4}, Case{826, 10, 83}}) {
        EXPECT_EQ(RoundHalfEven(c.num, c.den), c.rounded) << c.num << " / " << c.den;
    }
}

TEST(VideoScale, EachSideIsScaledByItsOwnRatioCutToFourAndCentred) {
    struct Case {
        int srcW, srcH, boxW, boxH;
        TDisplayGeometry expected;
    };
    const Case cases[] = {
        // 132 / 176 = 0.75 exactly on both sides; nothing to centre.
        {176, 144, 132, 108, {75, 75, 132, 108, 0, 0, true}},
        // 82.5 rounds to the even 82: 160 x 0.82 = 131.2, cut to 128, two pixels in from the left.
        {160, 120, 132, 108, {82, 90, 128, 108, -2, 0, true}},
        // The friend panel's video area: 136 x 112.
        {176, 144, 136, 112, {77, 78, 136, 112, 0, 0, true}},
        {320, 240, 136, 112, {42, 47, 132, 112, -2, 0, true}},
        // Larger than the source: 220 / 176 = 1.25.
        {176, 144, 220, 180, {125, 125, 220, 180, 0, 0, true}},
        // The same width: copied at its own size, whatever the heights.
        {176, 144, 176, 100, {100, 69, 176, 144, 0, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.srcW << "x" << c.srcH << " in " << c.boxW << "x" << c.boxH);
        const TDisplayGeometry g = DisplayGeometry(c.srcW, c.srcH, c.boxW, c.boxH);
        EXPECT_EQ(g.SxPercent, c.expected.SxPercent);
        EXPECT_EQ(g.SyPercent, c.expected.SyPercent);
        EXPECT_EQ(g.DestWidth, c.expected.DestWidth);
        EXPECT_EQ(g.DestHeight, c.expected.DestHeight);
        EXPECT_EQ(g.OffsetX, c.expected.OffsetX);
        EXPECT_EQ(g.OffsetY, c.expected.OffsetY);
        EXPECT_EQ(g.Scaled, c.expected.Scaled);
        if (g.Scaled) {
            EXPECT_EQ(g.DestWidth % 4, 0);
            EXPECT_EQ(g.DestHeight % 4, 0);
        }
    }
}

TEST(VideoScale, AFixedSizeIsCentredTheSameWay) {
    const TDisplayGeometry g = FixedGeometry(264, 216, 270, 216);
    EXPECT_EQ(g.DestWidth, 264);
    EXPECT_EQ(g.DestHeight, 216);
    EXPECT_EQ(g.OffsetX, -3);
    EXPECT_EQ(g.OffsetY, 0);
}

// A 2 x 2 picture to 4 x 4: steps of 8192 (a quarter), the weights of the four neighbours.
TEST(VideoScale, BilinearWeightsOfTheFourNeighboursInFifteenBitFixedPoint) {
    // Channel 0 carries the corners 0, 100 (top row in memory), 200, 40; channels 1 and 2 a
    // constant, which must stay untouched by the others.
    const std::uint8_t src[] = {0, 7, 9, 100, 7, 9, 200, 7, 9, 40, 7, 9};
    std::vector<std::uint8_t> dst(4 * 4 * 3, 0xEE);
    ScaleBilinear24(src, 2, 2, dst.data(), 4, 4);
    struct Case {
        int i, j, value;
    };
    const Case cases[] = {
        {0, 0, 0},    // the corner itself
        {1, 0, 25},   // a quarter of the way to 100
        {2, 0, 50},   //
        {0, 2, 100},  // half way down to 200
        {2, 2, 85},   // the mean of all four
        {3, 1, 76},   // (100 x 18432 + 200 x 2048 + 40 x 6144) >> 15
        {3, 3, 78},   // the last column and row still interpolate, inside the source
    };
    for (const Case c : cases) {
        const std::uint8_t* p = &dst[(static_cast<std::size_t>(c.j) * 4 + c.i) * 3];
        EXPECT_EQ(p[0], c.value) << "(" << c.i << ", " << c.j << ")";
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[2], 9);
    }
}

TEST(VideoScale, AnEvenPictureStaysEvenAtEverySizeAndNothingIsWrittenPastTheDestination) {
    for (const auto& [w, h, dw, dh] :
         {std::tuple{176, 144, 132, 108}, std::tuple{160, 120, 660, 540}, std::tuple{1, 1, 4, 4},
          std::tuple{5, 1, 8, 4}}) {
        std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * h * 3);
        for (std::size_t i = 0; i < src.size(); i += 3) {
            src[i] = 30;
            src[i + 1] = 120;
            src[i + 2] = 250;
        }
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(dw) * dh * 3 + 3, 0xAB);
        ScaleBilinear24(src.data(), w, h, dst.data(), dw, dh);
        for (std::size_t i = 0; i + 3 < dst.size(); i += 3) {
            ASSERT_EQ(dst[i], 30) << w << "x" << h << " to " << dw << "x" << dh << " at " << i;
            ASSERT_EQ(dst[i + 1], 120);
            ASSERT_EQ(dst[i + 2], 250);
        }
        EXPECT_EQ(dst[dst.size() - 3], 0xAB) << "the guard bytes after the picture";
    }
}

}  // namespace
}  // namespace kal
