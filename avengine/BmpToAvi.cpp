/*
 * Computes the sizes for a bitmap information header and turns the header into bytes. AddFrame
 * writes nothing and reports IsOpen.
 */
#include "avengine/BmpToAvi.h"

#include <cstdlib>

#include "platform/base/ByteIO.h"

namespace kal {

std::vector<std::uint8_t> TBitmapInfoHeader::Bytes() const {
    return ByteWriter(kSize)
        .U32(Size)
        .I32(Width)
        .I32(Height)
        .U16(Planes)
        .U16(BitCount)
        .U32(Compression)
        .U32(SizeImage)
        .I32(XPelsPerMeter)
        .I32(YPelsPerMeter)
        .U32(ClrUsed)
        .U32(ClrImportant)
        .Take();
}

std::uint32_t BytesPerLine(std::int32_t width, std::uint16_t bitCount) {
    // Adding 31 before the division rounds up to whole 32-bit units: width 3 at 24 bits gives 72 +
    // 31 = 103, then 3 units, so 12 bytes. The 64-bit product keeps a large width from
    // overflowing.
    const std::uint64_t bits = static_cast<std::uint64_t>(std::llabs(width)) * bitCount + 31;
    return static_cast<std::uint32_t>(bits / 32 * 32 / 8);
}

bool BitmapInfoFor(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                   TBitmapInfoHeader& info) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 15:
        case 16:
        case 24:
            break;
        default:
            return false;
    }
    // Reached only for an accepted bit count, so a refusal leaves the caller's header untouched. A
    // negative height keeps its sign in Height.
    info = TBitmapInfoHeader{};
    info.Width = width;
    info.Height = height;
    info.BitCount = bitCount;
    info.SizeImage = BytesPerLine(width, bitCount) * static_cast<std::uint32_t>(std::llabs(height));
    return true;
}

bool TBmpToAvi::AddFrame(std::int32_t, const std::uint8_t*, int, int) { return IsOpen(); }

}  // namespace kal
