#pragma once

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "platform/codec/PatternFrameSource.h"

namespace kal::test {

// A decoded frame as the jitter buffer raises it: the 37-byte header, then bottom-up BGR.
inline std::vector<std::uint8_t> DecodedFrame(const std::vector<std::uint8_t>& bgr, int width,
                                              int height, std::uint32_t sizeIndex) {
    TVideoPackHeader h;
    h.SizeIndex = sizeIndex;
    h.Width = static_cast<std::uint32_t>(width);
    h.Height = static_cast<std::uint32_t>(height);
    h.FrameLen = static_cast<std::uint32_t>(bgr.size());
    std::vector<std::uint8_t> frame(TVideoPackHeader::kSize + bgr.size());
    h.Write(frame.data());
    std::memcpy(frame.data() + TVideoPackHeader::kSize, bgr.data(), bgr.size());
    return frame;
}

inline std::vector<std::uint8_t> PatternDecoded(std::uint32_t number, int width, int height,
                                                std::uint32_t sizeIndex) {
    return DecodedFrame(PatternFrame(number, width, height), width, height, sizeIndex);
}

inline std::vector<std::uint8_t> Even(int width, int height, std::uint8_t b, std::uint8_t g,
                                      std::uint8_t r) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = b;
        bgr[i + 1] = g;
        bgr[i + 2] = r;
    }
    return bgr;
}

// The pattern number in a picture as shown (top-down), whatever size it was scaled to.
inline std::optional<std::uint32_t> ShownPatternNumber(const QImage& shown) {
    if (shown.isNull()) return std::nullopt;
    const QImage image = shown.convertToFormat(QImage::Format_BGR888);
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(bgr.data() + static_cast<std::size_t>(h - 1 - y) * w * 3,
                    image.constScanLine(y), static_cast<std::size_t>(w) * 3);
    return ReadPatternNumber(bgr.data(), w, h);
}

// The pattern number in a picture scaled from a source of srcWidth x srcHeight: each of the
// 16 number blocks read at its centre, mapped to the picture's size (the pattern's own reader
// works in whole source blocks, which scaling does not keep).
inline std::optional<std::uint32_t> ScaledPatternNumber(const QImage& shown, int srcWidth,
                                                        int srcHeight) {
    if (shown.isNull()) return std::nullopt;
    constexpr int kBits = 16;
    const int block = srcWidth / kBits;
    const int y = (srcHeight / 4 / 2) * shown.height() / srcHeight;
    std::uint32_t number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (bit * block + block / 2) * shown.width() / srcWidth;
        const QColor c = shown.pixelColor(x, y);
        const int level = (c.red() + c.green() + c.blue()) / 3;
        if (level > 160) {
            number |= 1u << (kBits - 1 - bit);
        } else if (level >= 96) {
            return std::nullopt;
        }
    }
    return number;
}

// The installed pictures the panels draw their buttons from, as the panels take a folder (with
// its slash); empty when the tests run without an installation.
inline std::string PictureFolder() {
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    return bin ? (std::filesystem::path(bin) / "Picture").string() + "/" : std::string();
}

}  // namespace kal::test
