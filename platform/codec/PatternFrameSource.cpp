#include "platform/codec/PatternFrameSource.h"

#include <algorithm>

#include "platform/codec/VideoCodec.h"

namespace kal {
namespace {

constexpr int kNumberBits = 16;
constexpr std::uint8_t kWhite = 235;
constexpr std::uint8_t kBlack = 16;
// Bars in B, G, R order.
constexpr std::uint8_t kBars[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                      {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {16, 16, 16}};

int BandHeight(int height) { return height / 4; }
// The number's blocks share the whole width in proportion (block k covers k/16 to (k+1)/16 of
// it), so that a picture scaled to any width keeps them where a reader of that width looks.
int BitAt(int x, int width) { return x * kNumberBits / width; }
int BlockLeft(int bit, int width) { return bit * width / kNumberBits; }

// Top-down row y of a bottom-up picture.
std::uint8_t* Row(std::uint8_t* bgr, int width, int height, int y) {
    return bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
}

}  // namespace

void DrawPatternFrame(std::uint32_t number, int width, int height, std::uint8_t* bgr) {
    const int band = BandHeight(height);
    const int barWidth = std::max(1, width / 8);
    const int shift = static_cast<int>((number * 4) % static_cast<std::uint32_t>(width));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = Row(bgr, width, height, y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = row + x * 3;
            if (y < band) {
                const int bit = BitAt(x, width);
                const bool one = (number >> (kNumberBits - 1 - bit)) & 1;
                px[0] = px[1] = px[2] = one ? kWhite : kBlack;
                continue;
            }
            const std::uint8_t* bar = kBars[((x + shift) / barWidth) % 8];
            px[0] = bar[0];
            px[1] = bar[1];
            px[2] = bar[2];
        }
    }
}

std::vector<std::uint8_t> PatternFrame(std::uint32_t number, int width, int height) {
    std::vector<std::uint8_t> frame(BgrFrameBytes(width, height));
    DrawPatternFrame(number, width, height, frame.data());
    return frame;
}

std::optional<std::uint32_t> ReadPatternNumber(const std::uint8_t* bgr, int width, int height) {
    const int band = BandHeight(height);
    if (band < 4 || width < 4 * kNumberBits) return std::nullopt;
    std::uint32_t number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        // The inner half of the block, away from edges that coding and scaling smear.
        const int left = BlockLeft(bit, width);
        const int block = BlockLeft(bit + 1, width) - left;
        long sum = 0;
        int count = 0;
        for (int y = band / 4; y < band * 3 / 4; ++y) {
            const std::uint8_t* row = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
            for (int x = left + block / 4; x < left + block * 3 / 4; ++x) {
                sum += row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2];
                count += 3;
            }
        }
        const long mean = sum / count;
        if (mean > 160)
            number |= 1u << (kNumberBits - 1 - bit);
        else if (mean >= 96)
            return std::nullopt;
    }
    return number;
}

bool PatternFrameSource::Prepare(int& width, int& height, int& framesPerSecond) {
    next_ = 0;
    return width > 0 && height > 0 && framesPerSecond > 0;
}

bool PatternFrameSource::Fill(std::uint8_t* bgr) {
    DrawPatternFrame(next_++, Width(), Height(), bgr);
    return true;
}

}  // namespace kal
