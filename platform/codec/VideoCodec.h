#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kal {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// MPEG-4 Part 2, the video both clients send.
constexpr std::uint32_t kVideoCodecDivx = FourCC('D', 'I', 'V', 'X');

struct VideoEncoderSettings {
    int Width = 320;
    int Height = 240;
    int BitRate = 256000;  // bits per second
    int KeyInterval = 10;  // at most this many frames from one key frame to the next
    int FramesPerSecond = 8;
};

// Pictures are 24-bit BGR, rows bottom-up without padding (width * height * 3 bytes), the
// form that capture delivers and display draws.
inline std::size_t BgrFrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

// One frame in, its coded frame out at once (no delay, no B-frames).
class VideoEncoder {
public:
    // Null for a codec this build does not have.
    static std::unique_ptr<VideoEncoder> Create(std::uint32_t fourcc);
    virtual ~VideoEncoder() = default;

    // Closes first; true when the codec accepts the settings.
    virtual bool Open(const VideoEncoderSettings& settings) = 0;
    // `bgr` holds BgrFrameBytes of the open size. Bytes written to `out` (0: the codec produced
    // nothing for this frame), or -1 when closed, failing or when `capacity` is too small.
    virtual int Encode(const std::uint8_t* bgr, std::uint8_t* out, std::size_t capacity,
                       bool& keyFrame) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A capacity that every coded frame of the open size fits.
    virtual std::size_t MaxCodedBytes() const = 0;
};

// One coded frame in, its picture out at once.
class VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> Create(std::uint32_t fourcc);
    virtual ~VideoDecoder() = default;

    // Closes first; the size is the one the stream announces (the bitstream's own wins).
    virtual bool Open(int width, int height) = 0;
    // Picture bytes written to `bgrOut` with its size, 0 when the data held no picture, -1 on
    // a decoding failure or a picture larger than `capacity`. Zero bytes of data (a frame the
    // sender left out) give the last picture again.
    virtual int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* bgrOut,
                       std::size_t capacity, int& width, int& height) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

}  // namespace kal
