/*
 * Converts the video frame header between its fields and 37 packed bytes, and looks up picture
 * sizes by index and back. Read and Write must use the same offsets, which the constants in
 * video_header repeat for code that patches a single field.
 */
#include "avengine/VideoPackHeader.h"

namespace kal {

std::optional<TVideoSize> VideoDispSize(std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(kVideoDispModeCount)) return std::nullopt;
    return kVideoDispSizes[index];
}

std::optional<TVideoDispMode> VideoDispModeOf(int width, int height) {
    for (int i = 0; i < kVideoDispModeCount; ++i) {
        if (kVideoDispSizes[i].Width == width && kVideoDispSizes[i].Height == height)
            return static_cast<TVideoDispMode>(i);
    }
    return std::nullopt;
}

// Widening each byte before the shift keeps the top one out of a signed int's sign bit. The bytes
// 7, 39, 0, 0 give 7 + 39 x 256 = 9991.
std::uint32_t video_header::Get32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void video_header::Put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

using video_header::Get32;
using video_header::Put32;

// Flags takes a single byte, so the two lengths after it sit at the odd offsets 29 and 33 and are
// read bytewise.
TVideoPackHeader TVideoPackHeader::Read(const std::uint8_t* in) {
    TVideoPackHeader h;
    h.Magic = Get32(in);
    h.FrameNo = Get32(in + 4);
    h.SizeIndex = Get32(in + 8);
    h.Width = Get32(in + 12);
    h.Height = Get32(in + 16);
    h.BitsPerPixel = Get32(in + 20);
    h.Tick = Get32(in + 24);
    h.Flags = in[28];
    h.FrameLen = Get32(in + 29);
    h.ChunkLen = Get32(in + 33);
    return h;
}

void TVideoPackHeader::Write(std::uint8_t* out) const {
    Put32(out, Magic);
    Put32(out + 4, FrameNo);
    Put32(out + 8, SizeIndex);
    Put32(out + 12, Width);
    Put32(out + 16, Height);
    Put32(out + 20, BitsPerPixel);
    Put32(out + 24, Tick);
    out[28] = Flags;
    Put32(out + 29, FrameLen);
    Put32(out + 33, ChunkLen);
}

}  // namespace kal
