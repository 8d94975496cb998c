#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "avengine/VideoCodecLayer.h"
#include "avengine/VideoPackHeader.h"
#include "platform/base/Tick.h"

namespace kal {

// The video bit rates the `VideoRate` setting chooses from.
enum class TVideoRate : std::uint8_t { vr64, vr128, vr192, vr256, vr384, vr512, vr768, vr1024 };
inline constexpr int kVideoRateCount = 8;
// The lowest entry runs at 90000 bit/s, above its name: 64000 made pictures too coarse.
inline constexpr int kVideoRateBits[kVideoRateCount] = {90000,  128000, 192000, 256000,
                                                        384000, 512000, 768000, 1024000};
// Bits per second of a table index; an index outside the table takes the nearest end.
int VideoRateBits(int index);

// Whether a header describes a picture the video path handles: 1..640 x 1..480.
bool VideoSizeAccepted(std::uint32_t width, std::uint32_t height);

// Raw captured frames in, compressed frames out, both behind the 37-byte header; limits the
// frame rate, restarts the codec when the picture size changes and numbers the frames. Runs
// on the capture thread only.
class TVideoCompress {
public:
    explicit TVideoCompress(const Clock& clock = SystemClock::Instance());
    TVideoCompress(const TVideoCompress&) = delete;
    TVideoCompress& operator=(const TVideoCompress&) = delete;

    // Set by the owner before Start.
    int KeyInterval = 10;
    int CompressFrameRate = 8;
    int VideoRate = 3;

    void Start();
    void Stop();
    bool Started() const { return started_; }
    // The bit rate the codec was last started with.
    int BitRate() const { return bitRate_; }
    std::uint32_t FrameCounter() const { return counter_; }

    // 0 with the compressed frame (valid until the next call), or -1: dropped by the rate
    // limit, refused (a header of a size the path does not take, a length that does not fit)
    // or nothing coded.
    int Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                 const std::uint8_t*& outFrame);

private:
    bool Restart(const TVideoPackHeader& header);

    const Clock& clock_;
    TOutputVideoData output_;
    std::optional<std::uint32_t> lastOutput_;
    bool started_ = false;
    std::uint32_t counter_ = 0;
    std::uint32_t sizeIndex_ = static_cast<std::uint32_t>(TVideoDispMode::vm320);
    int width_ = 320;
    int height_ = 240;
    int bitRate_ = 0;
    std::vector<std::uint8_t> out_;
};

// Compressed frames in, 24-bit pictures (bottom row first) behind the header out; reopens the
// codec when the picture size changes. Callers on the main and capture threads are
// serialised by its lock.
class TVideoDecompress {
public:
    TVideoDecompress();
    TVideoDecompress(const TVideoDecompress&) = delete;
    TVideoDecompress& operator=(const TVideoDecompress&) = delete;

    void Open();
    void Close();
    bool Active() const;

    // True with the picture frame (valid until the next call on this object; callers on two
    // threads hold their own lock across the call and their use of it). Only frames whose
    // header names a size the path takes and whose length fits reach the codec; a picture
    // whose size differs from the header's is dropped.
    bool Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                const std::uint8_t*& outFrame);

private:
    void OpenLocked();

    mutable std::mutex lock_;
    TInputVideoData input_;
    int width_ = 160;
    int height_ = 120;
    bool active_ = false;
    std::vector<std::uint8_t> out_;
};

}  // namespace kal
