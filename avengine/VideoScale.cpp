/*
 * Works out where a picture lands in a paint box and resamples 24-bit pictures to a new size. The
 * geometry functions only compute numbers; the scaler takes plain sizes and buffers and knows
 * nothing of boxes or offsets. All of it is integer arithmetic, so rounding is exact and
 * repeatable.
 */
#include "avengine/VideoScale.h"

#include <algorithm>
#include <vector>

namespace kal {

// For -5 / 2 the truncated -2 rest -1 becomes -3 rest 1; that is a tie with an odd quotient, so
// the result is -2.
std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    if (r < 0) {  // floor division, so that the remainder compares the same way for negatives
        --q;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
    return q;
}

namespace {

// Halves round toward zero, as integer division does.
int CentreOffset(int dest, int box) { return (dest - box) / 2; }

}  // namespace

// A source side of 0 or less returns the defaults, with an empty destination, before anything is
// divided by it.
TDisplayGeometry DisplayGeometry(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight) {
    TDisplayGeometry g;
    if (sourceWidth <= 0 || sourceHeight <= 0) return g;
    // The ratios in hundredths, computed exactly: 132 / 160 x 100 is 82.5 and goes to 82.
    g.SxPercent = static_cast<int>(RoundHalfEven(std::int64_t{boxWidth} * 100, sourceWidth));
    g.SyPercent = static_cast<int>(RoundHalfEven(std::int64_t{boxHeight} * 100, sourceHeight));
    // A width of 160 in a box of 132 gives 82 percent, 131.2 rounds to 131 and is cut to 128; the
    // offset is then (128 - 132) / 2 = -2.
    g.DestWidth =
        static_cast<int>(RoundHalfEven(std::int64_t{sourceWidth} * g.SxPercent, 100)) / 4 * 4;
    g.DestHeight =
        static_cast<int>(RoundHalfEven(std::int64_t{sourceHeight} * g.SyPercent, 100)) / 4 * 4;
    // The width alone decides: with equal widths the picture keeps its own size and offsets of 0,
    // whatever the heights are.
    g.Scaled = sourceWidth != boxWidth;
    if (!g.Scaled) {
        g.DestWidth = sourceWidth;
        g.DestHeight = sourceHeight;
        return g;
    }
    g.OffsetX = CentreOffset(g.DestWidth, boxWidth);
    g.OffsetY = CentreOffset(g.DestHeight, boxHeight);
    return g;
}

TDisplayGeometry FixedGeometry(int destWidth, int destHeight, int boxWidth, int boxHeight) {
    TDisplayGeometry g;
    // At least 1, because the scaler does nothing for a side of 0.
    g.DestWidth = std::max(destWidth, 1);
    g.DestHeight = std::max(destHeight, 1);
    g.Scaled = true;
    g.OffsetX = CentreOffset(g.DestWidth, boxWidth);
    g.OffsetY = CentreOffset(g.DestHeight, boxHeight);
    return g;
}

// dst needs dstWidth x dstHeight x 3 bytes and must not overlap src, whose rows are read again for
// later output rows.
void ScaleBilinear24(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst,
                     int dstWidth, int dstHeight) {
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    // Source pixels per output pixel, times 32768. Using srcWidth - 1 keeps the last position
    // short of the last column: from 320 to 640 the step is 16332 and pixel 639 falls at about
    // 318.49. The product must fit 32 bits, which holds for sides up to 131072.
    const std::uint32_t xStep =
        static_cast<std::uint32_t>(srcWidth - 1) * 32768u / static_cast<std::uint32_t>(dstWidth);
    const std::uint32_t yStep =
        static_cast<std::uint32_t>(srcHeight - 1) * 32768u / static_cast<std::uint32_t>(dstHeight);
    const std::size_t srcStride = static_cast<std::size_t>(srcWidth) * 3;
    const int lastRow = srcHeight - 1;
    const int lastCol = srcWidth - 1;

    // The columns are the same on every row: their byte offsets and fractions once.
    struct Column {
        std::uint32_t left;   // byte offset of x0
        std::uint32_t right;  // byte offset of x1
        std::uint32_t fx;
    };
    // Kept between calls to spare an allocation for each picture, and separate per thread so that
    // concurrent calls do not share it. The loop below overwrites every entry.
    thread_local std::vector<Column> columns;
    columns.resize(static_cast<std::size_t>(dstWidth));
    for (int i = 0; i < dstWidth; ++i) {
        // The upper bits are the column, the low 15 bits the fraction towards the next one.
        const std::uint32_t x = static_cast<std::uint32_t>(i) * xStep;
        const int x0 = static_cast<int>(x >> 15);
        // The next column exists whenever the source has two; a single one pairs with itself.
        columns[static_cast<std::size_t>(i)] = {
            static_cast<std::uint32_t>(x0 * 3),
            static_cast<std::uint32_t>(std::min(x0 + 1, lastCol) * 3), x & 32767u};
    }

    for (int j = 0; j < dstHeight; ++j) {
        const std::uint32_t y = static_cast<std::uint32_t>(j) * yStep;
        const int r0 = static_cast<int>(y >> 15);
        const std::uint8_t* row0 = src + static_cast<std::size_t>(r0) * srcStride;
        const std::uint8_t* row1 =
            src + static_cast<std::size_t>(std::min(r0 + 1, lastRow)) * srcStride;
        const std::uint32_t fy = y & 32767u;
        std::uint8_t* out = dst + static_cast<std::size_t>(j) * dstWidth * 3;
        for (const Column& c : columns) {
            // w00 and w10 are taken as remainders, so the four weights add up to exactly 32768
            // despite the truncation, and a plain area of 255 stays 255. With both fractions at
            // 16384 each weight is 8192.
            const std::uint32_t w01 = (32768u - fy) * c.fx >> 15;
            const std::uint32_t w11 = fy * c.fx >> 15;
            const std::uint32_t w00 = 32768u - fy - w01;
            const std::uint32_t w10 = fy - w11;
            const std::uint8_t* a = row0 + c.left;
            const std::uint8_t* b = row0 + c.right;
            const std::uint8_t* p = row1 + c.left;
            const std::uint8_t* q = row1 + c.right;
            out[0] = static_cast<std::uint8_t>(
                (a[0] * w00 + b[0] * w01 + p[0] * w10 + q[0] * w11) >> 15);
            out[1] = static_cast<std::uint8_t>(
                (a[1] * w00 + b[1] * w01 + p[1] * w10 + q[1] * w11) >> 15);
            out[2] = static_cast<std::uint8_t>(
                (a[2] * w00 + b[2] * w01 + p[2] * w10 + q[2] * w11) >> 15);
            out += 3;
        }
    }
}

}  // namespace kal
