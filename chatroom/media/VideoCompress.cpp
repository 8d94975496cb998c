/*
 * Turns raw BGR24 pictures into H.264 frames and back, each travelling as one buffer of header
 * plus data. Both directions check the header before the codec sees the data, let the codec write
 * behind room kept for a header, and fill in that header last. A picture size other than the
 * current one replaces the codec within the same call. The compressor also limits the rate and
 * takes no lock, while the decompressor works under its mutex.
 */
#include "chatroom/media/VideoCompress.h"

#include <algorithm>
#include <cstring>

#include "avengine/VideoPackHeader.h"
#include "platform/codec/VideoCodec.h"

namespace kal::room {
namespace {

constexpr std::size_t kHeader = TVideoPackHeader::kSize;
constexpr int kEncoderMode = 0;
constexpr int kEncoderLevel = 5;
constexpr int kDecoderFlags = 1;

// The sizes this pair codes: the largest is the table's 640 x 480.
bool SizeAccepted(std::uint32_t width, std::uint32_t height) {
    return width >= 1 && width <= 640 && height >= 1 && height <= 480;
}

}  // namespace

// --- TVideoCompress ---

TVideoCompress::TVideoCompress(const Clock& clock) : clock_(clock), out_(kOutputBytes) {}

TVideoCompress::~TVideoCompress() { Stop(); }

void TVideoCompress::SetVideoMode(std::uint8_t index) {
    const auto size = VideoDispSize(index);
    if (!size) return;
    sizeIndex_ = index;
    width_ = size->Width;
    height_ = size->Height;
}

void TVideoCompress::Start() {
    // Clearing encoder_ first makes the test below succeed, so the new encoder takes the current
    // FrameRate, KeyInterval and size. lastTick_ is kept, so the rate limit carries over a
    // restart.
    Stop();
    counter_ = 0;
    if (!encoder_)
        encoder_ =
            CreateH264Encoder(kEncoderMode, FrameRate, width_, height_, KeyInterval, kEncoderLevel);
    started_ = true;
}

void TVideoCompress::Stop() {
    started_ = false;
    if (encoder_) DeleteH264Encoder(encoder_);
    encoder_ = nullptr;
}

int TVideoCompress::Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                             const std::uint8_t*& outFrame) {
    const std::uint32_t now = clock_.Now();
    // At 8 frames a second the gap is 1000 / 8 = 125 ms: a frame 124 ms after the last coded one
    // is dropped, one at 125 ms passes. A rate of 0 or less counts as 1, which avoids dividing by
    // zero. The unsigned difference stays right when the tick wraps.
    const auto minGap = static_cast<std::uint32_t>(1000 / std::max(1, CompressFrameRate));
    if (now - lastTick_ < minGap) return -1;
    if (!frame || size < kHeader) return -1;

    // Only a picture that lies whole behind its header, at a size the table allows, reaches the
    // encoder.
    const TVideoPackHeader header = TVideoPackHeader::Read(frame);
    // The size test comes first so that the casts to int stay in range. A 320 x 240 picture must
    // announce exactly 320 * 240 * 3 = 230400 bytes, and size - kHeader cannot wrap because
    // shorter input has already returned.
    if (!SizeAccepted(header.Width, header.Height) ||
        header.FrameLen !=
            BgrFrameBytes(static_cast<int>(header.Width), static_cast<int>(header.Height)) ||
        header.FrameLen > size - kHeader)
        return -1;
    if (static_cast<int>(header.Width) != width_ || static_cast<int>(header.Height) != height_) {
        // Start reads width_ and height_, so they must be set before it. It also sets the frame
        // numbers back to 0.
        Stop();
        sizeIndex_ = static_cast<std::uint8_t>(header.SizeIndex & 0xFF);
        width_ = static_cast<int>(header.Width);
        height_ = static_cast<int>(header.Height);
        Start();
    }
    if (!started_ || !encoder_) return -1;

    int coded = static_cast<int>(out_.size() - kHeader);
    std::uint8_t key = 0;
    if (EncodeH264Data(encoder_, frame + kHeader, static_cast<int>(header.FrameLen),
                       out_.data() + kHeader, &coded, &key) != 0 ||
        coded <= 0)
        return -1;

    TVideoPackHeader out;
    // Counted only once a frame is coded, so dropped and refused frames leave no gap in the
    // numbers.
    out.FrameNo = counter_++;
    out.SizeIndex = sizeIndex_;
    out.Width = static_cast<std::uint32_t>(width_);
    out.Height = static_cast<std::uint32_t>(height_);
    out.BitsPerPixel = 24;
    out.Tick = 0;  // the sender stamps every chunk with its own tick
    out.Flags = TVideoPackHeader::kFlagCompressed | (key ? TVideoPackHeader::kFlagKey : 0);
    out.FrameLen = static_cast<std::uint32_t>(coded);
    out.ChunkLen = 0;
    out.Write(out_.data());
    outFrame = out_.data();
    outLen = kHeader + static_cast<std::size_t>(coded);
    // Set only on success: a refused picture does not use up the interval, and the next one may be
    // tried at once.
    lastTick_ = now;
    return 0;
}

// --- TVideoDecompress ---

TVideoDecompress::TVideoDecompress() : out_(kOutputBytes) {}

TVideoDecompress::~TVideoDecompress() { Close(); }

void TVideoDecompress::Open() {
    std::lock_guard lock(lock_);
    OpenLocked();
}

// The caller must hold lock_. Decode reopens through here because std::mutex is not recursive and
// Open would lock it again. active_ becomes true even with a null decoder_, so Decode tests the
// handle separately.
void TVideoDecompress::OpenLocked() {
    CloseLocked();
    decoder_ = CreateH264Decoder(width_, height_);
    active_ = true;
}

void TVideoDecompress::Close() {
    std::lock_guard lock(lock_);
    CloseLocked();
}

void TVideoDecompress::CloseLocked() {
    if (decoder_) DeleteH264Decoder(decoder_);
    decoder_ = nullptr;
    active_ = false;
}

bool TVideoDecompress::Active() const {
    std::lock_guard lock(lock_);
    return active_;
}

bool TVideoDecompress::Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                              const std::uint8_t*& outFrame) {
    std::lock_guard lock(lock_);
    if (!active_ || !frame || size < kHeader) return false;
    TVideoPackHeader header = TVideoPackHeader::Read(frame);
    // The display sizes its picture by the header and the buffer holds at most 640 x 480: a
    // larger header is dropped before it can reopen the decoder.
    if (!SizeAccepted(header.Width, header.Height) || header.FrameLen > size - kHeader)
        return false;
    if (static_cast<int>(header.Width) != width_ || static_cast<int>(header.Height) != height_) {
        width_ = static_cast<int>(header.Width);
        height_ = static_cast<int>(header.Height);
        sizeIndex_ = static_cast<std::uint8_t>(header.SizeIndex & 0xFF);
        OpenLocked();
    }
    // Tested after the size change, so a frame without data still switches the decoder to its size
    // but gives no picture.
    if (!decoder_ || header.FrameLen == 0) return false;

    int picture =
        static_cast<int>(out_.size() - kHeader - 1);  // the picture capacity: 921664 bytes
    if (DecodeH264Data(decoder_, frame + kHeader, static_cast<int>(header.FrameLen),
                       out_.data() + kHeader, &picture, kDecoderFlags) != 0 ||
        picture <= 0)
        return false;
    // The bitstream, not the header, decides what the decoder wrote: a picture of another size
    // than the header names would be drawn as garbage, so it is not shown.
    int width = 0, height = 0;
    if (!H264DecodedSize(decoder_, &width, &height) || width != width_ || height != height_ ||
        static_cast<std::size_t>(picture) != BgrFrameBytes(width_, height_))
        return false;
    // Only the length is replaced; the frame number and tick pass on to the picture.
    header.FrameLen = static_cast<std::uint32_t>(picture);
    header.Write(out_.data());
    outFrame = out_.data();
    outLen = kHeader + static_cast<std::size_t>(picture);
    return true;
}

}  // namespace kal::room
