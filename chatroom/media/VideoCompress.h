#pragma once

// The chat-room program's H.264 pair: the same operations and the same 37-byte frame header as
// the engine's compressor and decompressor, so that the room's video sender and jitter buffer
// use them in the engine's place.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/Tick.h"
#include "platform/codec/H264Codec.h"

namespace kal::room {

// Raw captured frames in (header + bottom-up BGR24), H.264 frames out behind the header.
// Limits the frame rate, restarts the encoder when the captured size changes and numbers the
// frames. Runs on the capture thread only.
class TVideoCompress {
public:
    // The header plus the largest picture's data.
    static constexpr std::size_t kOutputBytes = 921700;

    explicit TVideoCompress(const Clock& clock = SystemClock::Instance());
    ~TVideoCompress();
    TVideoCompress(const TVideoCompress&) = delete;
    TVideoCompress& operator=(const TVideoCompress&) = delete;

    // Given to the encoder when it is made; the owner sets them before Start.
    int FrameRate = 8;
    int KeyInterval = 15;
    // Frames per second that Compress lets through; takes effect at once.
    int CompressFrameRate = 8;

    bool Started() const { return started_; }
    // Picks the size of the next encoder from the size table; a running encoder is kept.
    void SetVideoMode(std::uint8_t index);
    void Start();
    void Stop();

    // 0 with the compressed frame (valid until the next call), -1 when the rate limit drops the
    // frame or nothing was coded.
    int Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                 const std::uint8_t*& outFrame);

    // For tests and statistics.
    std::uint32_t FrameCounter() const { return counter_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    const Clock& clock_;
    bool started_ = false;
    std::uint32_t counter_ = 0;
    std::uint32_t lastTick_ = 0;
    std::uint8_t sizeIndex_ = 2;
    int width_ = 320;
    int height_ = 240;
    H264Handle encoder_ = nullptr;
    std::vector<std::uint8_t> out_;
};

// H.264 frames in (header + data), bottom-up BGR24 pictures out behind the header; reopens the
// decoder when a frame of another size arrives. The playout (main thread) and the own preview
// (capture thread) are serialised by its lock.
class TVideoDecompress {
public:
    // The header plus a 640 x 480 picture, with a byte to spare.
    static constexpr std::size_t kOutputBytes = 921701;

    TVideoDecompress();
    ~TVideoDecompress();
    TVideoDecompress(const TVideoDecompress&) = delete;
    TVideoDecompress& operator=(const TVideoDecompress&) = delete;

    void Open();
    void Close();
    bool Active() const;

    // True with the picture frame (valid until the next call on this object). A header larger
    // than 640 x 480, or a picture whose size differs from the header's, gives no picture.
    bool Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                const std::uint8_t*& outFrame);

private:
    void OpenLocked();
    void CloseLocked();

    mutable std::mutex lock_;
    std::uint8_t sizeIndex_ = 0;
    int width_ = 160;
    int height_ = 120;
    bool active_ = false;
    H264Handle decoder_ = nullptr;
    std::vector<std::uint8_t> out_;
};

}  // namespace kal::room
