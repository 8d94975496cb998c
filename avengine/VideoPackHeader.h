#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kal {

// The picture sizes that capture, coding and display agree on; a frame header carries the
// index.
enum class TVideoDispMode : std::uint8_t { vm160 = 0, vm176 = 1, vm320 = 2, vm352 = 3, vm640 = 4 };

struct TVideoSize {
    int Width;
    int Height;
};

inline constexpr int kVideoDispModeCount = 5;
inline constexpr TVideoSize kVideoDispSizes[kVideoDispModeCount] = {
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};

// The size of a table index; nothing for an index outside the table.
std::optional<TVideoSize> VideoDispSize(std::uint32_t index);
// The table index of a size; nothing for a size the table lacks.
std::optional<TVideoDispMode> VideoDispModeOf(int width, int height);

// The 37-byte header in front of every raw frame, compressed frame and chunk of the video
// path (little-endian, packed).
struct TVideoPackHeader {
    static constexpr std::size_t kSize = 37;
    static constexpr std::uint32_t kMagic = 9991;
    static constexpr std::uint8_t kFlagCompressed = 2;
    static constexpr std::uint8_t kFlagKey = 128;
    // The largest picture (640 x 480 x 24 bits) behind its header.
    static constexpr std::size_t kMaxFrameData = 640 * 480 * 3;
    static constexpr std::size_t kMaxFrameBytes = kSize + kMaxFrameData;

    std::uint32_t Magic = kMagic;
    std::uint32_t FrameNo = 0;    // 0 in raw frames; counted from 0 by the compressor
    std::uint32_t SizeIndex = 0;  // TVideoDispMode
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t BitsPerPixel = 24;
    std::uint32_t Tick = 0;
    std::uint8_t Flags = 0;
    std::uint32_t FrameLen = 0;  // data bytes of the whole frame
    std::uint32_t ChunkLen = 0;  // data bytes behind this header (chunks only)

    bool IsKey() const { return Flags >= kFlagKey; }

    // `in` holds at least kSize bytes.
    static TVideoPackHeader Read(const std::uint8_t* in);
    // Writes kSize bytes.
    void Write(std::uint8_t* out) const;
};

// Field offsets, for the stages that patch one field of a header in place.
namespace video_header {
inline constexpr std::size_t kFrameNo = 4;
inline constexpr std::size_t kTick = 24;
inline constexpr std::size_t kFlags = 28;
inline constexpr std::size_t kFrameLen = 29;
inline constexpr std::size_t kChunkLen = 33;

std::uint32_t Get32(const std::uint8_t* in);
void Put32(std::uint8_t* out, std::uint32_t value);
}  // namespace video_header

}  // namespace kal
