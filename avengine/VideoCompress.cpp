/*
 * Puts the video codec behind two classes that speak the same header-plus-data frame format: one
 * compresses captured pictures, the other turns compressed frames back into 24-bit pictures. Both
 * check a frame's size fields before the codec sees any data, and both restart the codec when a
 * header names a new picture size. Each hands out a pointer into its own output buffer, so a
 * result lasts only until the next call. The compressor relies on a single calling thread, while
 * the decompressor guards its state with a mutex.
 */
#include "avengine/VideoCompress.h"

#include <algorithm>
#include <cstring>

namespace kal {

// Index 3 gives 256000; index 12 is clamped to 7 and gives 1024000.
int VideoRateBits(int index) { return kVideoRateBits[std::clamp(index, 0, kVideoRateCount - 1)]; }

bool VideoSizeAccepted(std::uint32_t width, std::uint32_t height) {
    return width >= 1 && width <= 640 && height >= 1 && height <= 480;
}

// --- TVideoCompress ---

TVideoCompress::TVideoCompress(const Clock& clock)
    : clock_(clock), output_(kVideoHandler, 10), out_(TVideoPackHeader::kMaxFrameBytes) {}

// Uses the size of the last frame, or 320 x 240 before any. A codec error leaves started_ false,
// which makes Compress return -1. lastOutput_ is kept, so the rate limit also spans a restart.
void TVideoCompress::Start() {
    // The codec takes its rate and key interval straight from here; no settings store
    // stands between.
    bitRate_ = VideoRateBits(VideoRate);
    // The old codec run has to end before a new format is set on the same object.
    Stop();
    counter_ = 0;
    try {
        output_.SetFormat(
            {width_, height_, 24, 0, static_cast<std::uint32_t>(BgrFrameBytes(width_, height_))});
        output_.SetDataRate(bitRate_);
        output_.SetKeyInterval(KeyInterval);
        started_ = output_.Start();
    } catch (const TVideoCodecError&) {
        started_ = false;
    }
}

void TVideoCompress::Stop() {
    started_ = false;
    output_.Stop();
}

// The size must be stored between Stop and Start, because Start builds the codec format from
// width_ and height_. It also sets the frame counter back to 0.
bool TVideoCompress::Restart(const TVideoPackHeader& header) {
    Stop();
    sizeIndex_ = header.SizeIndex;
    width_ = static_cast<int>(header.Width);
    height_ = static_cast<int>(header.Height);
    Start();
    return started_;
}

int TVideoCompress::Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                             const std::uint8_t*& outFrame) {
    const std::uint32_t now = clock_.Now();
    // At 8 frames a second the gap is 1000 / 8 = 125 ms. The lower bound of 1 keeps a setting of 0
    // from dividing by zero; a setting above 1000 gives a gap of 0 and no limit.
    const int minGap = 1000 / std::max(1, CompressFrameRate);
    if (lastOutput_ && TickDiff(now, *lastOutput_) < minGap) return -1;
    if (!frame || size < TVideoPackHeader::kSize) return -1;

    const TVideoPackHeader header = TVideoPackHeader::Read(frame);
    // The subtraction cannot wrap, as size was checked against kSize above. A raw frame must have
    // exactly the length its width and height call for, since the codec is set up for that size.
    if (!VideoSizeAccepted(header.Width, header.Height) ||
        header.FrameLen != BgrFrameBytes(header.Width, header.Height) ||
        header.FrameLen > size - TVideoPackHeader::kSize)
        return -1;
    if (static_cast<int>(header.Width) != width_ || static_cast<int>(header.Height) != height_)
        Restart(header);
    if (!started_) return -1;

    std::size_t codedLen = 0;
    const std::uint8_t* coded = nullptr;
    bool key = false;
    if (!output_.Compress(frame + TVideoPackHeader::kSize, header.FrameLen, codedLen, coded, key))
        return -1;
    // out_ has room for 921600 data bytes behind the header; a longer coded frame would overrun
    // the copy below.
    if (codedLen > out_.size() - TVideoPackHeader::kSize) return -1;

    TVideoPackHeader out;
    // The number advances only for frames that are delivered, so dropped and refused frames leave
    // no gaps in the sequence.
    out.FrameNo = counter_++;
    out.SizeIndex = sizeIndex_;
    out.Width = static_cast<std::uint32_t>(width_);
    out.Height = static_cast<std::uint32_t>(height_);
    out.Tick = now;
    // A key frame gets 2 + 128 = 130, any other 2; IsKey tests for 128 and above.
    out.Flags = TVideoPackHeader::kFlagCompressed | (key ? TVideoPackHeader::kFlagKey : 0);
    out.FrameLen = static_cast<std::uint32_t>(codedLen);
    out.Write(out_.data());
    std::memcpy(out_.data() + TVideoPackHeader::kSize, coded, codedLen);
    outFrame = out_.data();
    outLen = TVideoPackHeader::kSize + codedLen;
    // Set only on success, so a frame that failed to code does not delay the next attempt.
    lastOutput_ = now;
    return 0;
}

// --- TVideoDecompress ---

TVideoDecompress::TVideoDecompress()
    : input_(kVideoHandler), out_(TVideoPackHeader::kMaxFrameBytes) {}

void TVideoDecompress::Open() {
    std::lock_guard lock(lock_);
    OpenLocked();
}

// The caller holds lock_. Decode comes here rather than to Open because a std::mutex must not be
// locked twice by one thread.
void TVideoDecompress::OpenLocked() {
    input_.Stop();
    // Opened for the size of the last header seen (160 x 120 before any); the stream's own
    // headers tell the decoder the rest.
    input_.SetFormat({width_, height_, 24, kVideoHandler, 4432});
    try {
        input_.Start();
    } catch (const TVideoCodecError&) {
    }
    active_ = true;
}

void TVideoDecompress::Close() {
    std::lock_guard lock(lock_);
    active_ = false;
    input_.Stop();
}

bool TVideoDecompress::Active() const {
    std::lock_guard lock(lock_);
    return active_;
}

// Everything, including a reopen for a new size, happens under one lock, so Close cannot stop the
// codec halfway through a picture.
bool TVideoDecompress::Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                              const std::uint8_t*& outFrame) {
    std::lock_guard lock(lock_);
    if (!active_ || !frame || size < TVideoPackHeader::kSize) return false;
    TVideoPackHeader header = TVideoPackHeader::Read(frame);
    if (!VideoSizeAccepted(header.Width, header.Height) ||
        header.FrameLen > size - TVideoPackHeader::kSize)
        return false;
    // The format is changed before the data are decoded, since this frame already has the new
    // size.
    if (static_cast<int>(header.Width) != width_ || static_cast<int>(header.Height) != height_) {
        width_ = static_cast<int>(header.Width);
        height_ = static_cast<int>(header.Height);
        OpenLocked();
    }

    const std::uint8_t* picture = nullptr;
    std::size_t pictureLen = 0;
    if (!input_.Decompress(header.IsKey(), frame + TVideoPackHeader::kSize, header.FrameLen,
                           picture, pictureLen, width_, height_))
        return false;
    // A stream that decodes to another size than its header claims is not shown: the
    // display sizes its picture by the header.
    if (input_.OutputWidth() != width_ || input_.OutputHeight() != height_ ||
        pictureLen != BgrFrameBytes(width_, height_) ||
        pictureLen > out_.size() - TVideoPackHeader::kSize)
        return false;
    // Only the length changes, from coded to picture bytes; frame number, tick and flags pass
    // through from the compressed frame.
    header.FrameLen = static_cast<std::uint32_t>(pictureLen);
    header.Write(out_.data());
    std::memcpy(out_.data() + TVideoPackHeader::kSize, picture, pictureLen);
    outFrame = out_.data();
    outLen = TVideoPackHeader::kSize + pictureLen;
    return true;
}

}  // namespace kal
