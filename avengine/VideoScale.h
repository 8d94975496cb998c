#pragma once

#include <cstddef>
#include <cstdint>

namespace kal {

// Rounds num / den (den > 0) to the nearest integer, halves to the even one, as the display's
// ratios and sizes are rounded.
std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den);

// Where a picture of the source size lands in a paint box: each side scaled by its own ratio
// (hundredths, rounded halves to even), cut down to a multiple of 4 so that 24-bit rows need
// no filler, and centred. Offset is the destination point at the paint box's top-left
// (negative: the picture starts that far inside the box); halves round toward zero.
struct TDisplayGeometry {
    int SxPercent = 100;
    int SyPercent = 100;
    int DestWidth = 0;
    int DestHeight = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    bool Scaled = false;  // false: the source is copied at its own size at (0, 0)

    bool operator==(const TDisplayGeometry&) const = default;
};

TDisplayGeometry DisplayGeometry(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight);

// The destination of an explicitly sized display (the enlarged window): the given size,
// centred in the box the same way.
TDisplayGeometry FixedGeometry(int destWidth, int destHeight, int boxWidth, int boxHeight);

// Bilinear scaling of 24-bit rows without filler bytes (3 bytes a pixel), in 15-bit fixed
// point, integer arithmetic only. Sizes of at least 1; a source side of 1 repeats its pixels.
void ScaleBilinear24(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst,
                     int dstWidth, int dstHeight);

}  // namespace kal
