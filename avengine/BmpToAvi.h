#pragma once

#include <cstdint>
#include <vector>

namespace kal {

// The bitmap information header (40 bytes) of an uncompressed device-independent bitmap.
struct TBitmapInfoHeader {
    static constexpr std::uint32_t kSize = 40;
    std::uint32_t Size = kSize;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t SizeImage = 0;
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
    std::uint32_t ClrUsed = 0;
    std::uint32_t ClrImportant = 0;

    std::vector<std::uint8_t> Bytes() const;  // little-endian, kSize bytes
};

// Bytes of one line: rows are padded to 32 bits.
std::uint32_t BytesPerLine(std::int32_t width, std::uint16_t bitCount);
// The information for a bitmap of that size at the requested bit count (1, 4, 8, 15, 16 or
// 24; other counts are refused with nothing): planes 1, no compression, image size = bytes
// per line x |height|.
bool BitmapInfoFor(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                   TBitmapInfoHeader& info);

// Appends bitmaps as key frames to one AVI video stream. Nothing in the programs opens a
// stream (recording from the display is not offered), so every frame is refused and Close
// has nothing to release; the display's recording path still ends here, so that a writer that
// opens files can take its place.
class TBmpToAvi {
public:
    // A bottom-up 24-bit picture at frame `position`: true after a write, false when no
    // stream is open, which is always.
    bool AddFrame(std::int32_t position, const std::uint8_t* bgr, int width, int height);
    void Close() {}
    bool IsOpen() const { return false; }
};

}  // namespace kal
