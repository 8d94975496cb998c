// The level of a recorded block and the bars painted from it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "wizard/LevelBar.h"
#include "wizard/LevelPeak.h"

namespace kal {
namespace {

// Lays samples out as 16-bit little-endian bytes: -300 is 0xFED4 and goes in as D4 FE.
std::vector<std::uint8_t> Pcm16(const std::vector<int>& samples) {
    std::vector<std::uint8_t> pcm;
    for (int s : samples) {
        pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return pcm;
}

TEST(BlockPeak, IsTheGreatestMagnitudeOfTheFirstChannel) {
    struct Case {
        const char* what;
        AudioFormat format;
        std::vector<std::uint8_t> pcm;
        int peak;
    };
    // Peaks are on the 16-bit scale. The magnitude of -32768 is 32768, one too many, so 32767 is
    // expected. 8-bit samples are centred on 128 and scaled by 256: 200 gives 72 * 256 = 18432,
    // and 0 gives 128 * 256 = 32768, capped again. In the 16-bit stereo case the first channel
    // holds 500 and -700, so the louder second channel must not show. Three bytes hold one whole
    // 16-bit sample, 0x0010, and the last byte is left out.
    const Case cases[] = {
        {"16-bit silence", {8000, 1, 16}, Pcm16({0, 0, 0}), 0},
        {"16-bit positive", {8000, 1, 16}, Pcm16({100, 20000, -300}), 20000},
        {"16-bit negative", {8000, 1, 16}, Pcm16({100, -12345, 300}), 12345},
        {"16-bit lowest is capped", {8000, 1, 16}, Pcm16({-32768}), 32767},
        {"16-bit odd byte ignored", {8000, 1, 16}, {0x10, 0x00, 0xFF}, 16},
        {"stereo takes the first channel", {8000, 2, 16}, Pcm16({500, 30000, -700, -30000}), 700},
        {"8-bit centre is silence", {8000, 1, 8}, {128, 128}, 0},
        {"8-bit above the centre", {8000, 1, 8}, {128, 200, 130}, 72 * 256},
        {"8-bit below the centre", {8000, 1, 8}, {100, 28}, 100 * 256},
        {"8-bit lowest is capped", {8000, 1, 8}, {0}, 32767},
        {"8-bit stereo first channel", {8000, 2, 8}, {138, 255, 118, 0}, 10 * 256},
        {"empty block", {8000, 1, 16}, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockPeak(c.pcm.data(), c.pcm.size(), c.format), c.peak) << c.what;
}

// What a person sees in a bar: the colour of each segment's middle pixel, in order.
std::vector<QColor> Segments(const QImage& bar) {
    std::vector<QColor> colours;
    // Segments sit 8 pixels apart, so the middles are x = 4, 12, up to 252. The first white one
    // ends the run, which means a coloured segment after a gap would not be counted.
    for (int i = 0; i < 32; ++i) {
        const QColor c = bar.pixelColor(8 * i + 4, 3);
        if (c == QColor(Qt::white)) break;
        colours.push_back(c);
    }
    return colours;
}

QImage Painted(int level, TLevelBarKind kind) {
    QImage bar(kLevelBarWidth, kLevelBarHeight, QImage::Format_RGB32);
    // Magenta is no colour of the bar, so a pixel the painter leaves untouched fails the
    // comparisons with black and white.
    bar.fill(Qt::magenta);  // whatever was there before
    PaintLevelBar(bar, level, kind);
    return bar;
}

bool FramedAndWhiteInside(const QImage& bar, int fromX) {
    for (int x = 0; x < kLevelBarWidth; ++x) {
        if (bar.pixelColor(x, 0) != QColor(Qt::black)) return false;
        if (bar.pixelColor(x, kLevelBarHeight - 1) != QColor(Qt::black)) return false;
    }
    for (int y = 0; y < kLevelBarHeight; ++y)
        if (bar.pixelColor(0, y) != QColor(Qt::black) ||
            bar.pixelColor(kLevelBarWidth - 1, y) != QColor(Qt::black))
            return false;
    // The inside is checked from fromX up to the right border, so a caller can pass over the lit
    // segments on the left.
    for (int x = fromX; x < kLevelBarWidth - 1; ++x)
        for (int y = 1; y < kLevelBarHeight - 1; ++y)
            if (bar.pixelColor(x, y) != QColor(Qt::white)) return false;
    return true;
}

TEST(LevelBar, LevelZeroShowsTheFrameAlone) {
    for (TLevelBarKind kind : {TLevelBarKind::Microphone, TLevelBarKind::Speaker}) {
        const QImage bar = Painted(0, kind);
        EXPECT_TRUE(FramedAndWhiteInside(bar, 1));
        EXPECT_TRUE(Segments(bar).empty());
    }
}

TEST(LevelBar, MicrophoneSegmentsTurnYellowAt19AndRedAt26) {
    const QColor green(0, 128, 0), yellow(Qt::yellow), red(Qt::red);
    struct Case {
        int level;
        int greens, yellows, reds;
    };
    // One segment stands for 1024 levels, with a started one counted whole: 1024 lights 1, 1025
    // lights 2, and 20000 / 1024 = 19.5 lights 20, the last of them yellow. 26624 is exactly 26
    // segments and 26625 starts the first red one. 40000 would need 40 but stops at the full 32.
    const Case cases[] = {
        {1, 1, 0, 0},      {1024, 1, 0, 0},   {1025, 2, 0, 0},   {20000, 19, 1, 0},
        {26624, 19, 7, 0}, {26625, 19, 7, 1}, {32767, 19, 7, 6}, {40000, 19, 7, 6},
    };
    for (const Case& c : cases) {
        const QImage bar = Painted(c.level, TLevelBarKind::Microphone);
        const std::vector<QColor> segments = Segments(bar);
        const int total = c.greens + c.yellows + c.reds;
        // Has to be an ASSERT: the loop indexes up to total and back() needs at least one segment.
        ASSERT_EQ(static_cast<int>(segments.size()), total) << "level " << c.level;
        for (int i = 0; i < total; ++i) {
            // Indexes 0 to 18 are green, 19 to 25 yellow and 26 to 31 red.
            const QColor want = i < c.greens ? green : i < c.greens + c.yellows ? yellow : red;
            EXPECT_EQ(segments[i], want) << "level " << c.level << " segment " << i;
        }
        // Each segment is 7 pixels with a white gap after it, and white after the last.
        EXPECT_EQ(bar.pixelColor(8 * (total - 1) + 1, 2), segments.back());
        // Segment i covers x = 8i + 1 to 8i + 7, so these two checks touch the first and last
        // pixel of the last lit one.
        EXPECT_EQ(bar.pixelColor(8 * (total - 1) + 7, 2), segments.back());
        if (total < 32) {
            EXPECT_TRUE(FramedAndWhiteInside(bar, 8 * total + 1));
        }
        if (total > 1) {
            EXPECT_EQ(bar.pixelColor(8, 2), QColor(Qt::white));
        }
    }
}

TEST(LevelBar, SpeakerBarIsNavy) {
    const QImage bar = Painted(32767, TLevelBarKind::Speaker);
    const std::vector<QColor> segments = Segments(bar);
    ASSERT_EQ(segments.size(), 32u);
    for (const QColor& c : segments) EXPECT_EQ(c, QColor(0, 0, 128));
}

// The expected answers fit steps of level / 1024 rounded down: 0 and 1023 share step 0, 1024
// begins step 1, 20000 and 20400 are both in step 19, and 100 falls back to step 0.
TEST(LevelBar, RedrawsOnlyWhenTheSegmentStepChanges) {
    EXPECT_FALSE(LevelBarChanged(0, 1023));
    EXPECT_TRUE(LevelBarChanged(1023, 1024));
    EXPECT_FALSE(LevelBarChanged(20000, 20400));
    EXPECT_TRUE(LevelBarChanged(20000, 100));
}

}  // namespace
}  // namespace kal
