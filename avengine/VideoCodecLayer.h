#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/codec/VideoCodec.h"

namespace kal {

// The codec both clients use for their video; one handler code names it on both ends.
inline constexpr std::uint32_t kVideoHandler = kVideoCodecDivx;

// What a codec is told about the pictures it codes or decodes (the bitmap header's fields).
struct TVideoFormat {
    int Width = 0;
    int Height = 0;
    int BitCount = 24;
    std::uint32_t Compression = 0;  // 0: uncompressed BGR; else the coded stream's handler
    std::uint32_t ImageSize = 0;    // bytes of one picture (coded: of the frame at hand)

    bool Set() const { return Width > 0 && Height > 0; }
    std::size_t FrameBytes() const {
        return static_cast<std::size_t>(Width) * Height * (BitCount / 8);
    }
};

// An activation refused for a missing format or handler; the message says which.
class TVideoCodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One encoder instance: bottom-up 24-bit frames of the input format in, coded frames out, one
// at a time, key frames at least every key interval.
class TVCompressor {
public:
    explicit TVCompressor(std::uint32_t handler) : handler_(handler) {}
    ~TVCompressor() { Close(); }

    void SetInputFormat(const TVideoFormat& format) { input_ = format; }
    void SetDataRate(int bitsPerSecond) { dataRate_ = bitsPerSecond; }
    void SetKeyInterval(int frames) { keyInterval_ = frames; }

    // Closes first; true when the codec opened for the input format.
    bool Open();
    void Close();
    bool IsOpen() const { return encoder_ && encoder_->IsOpen(); }

    // `size` must be the input format's frame size. True when the codec produced data.
    bool Compress(const std::uint8_t* frame, std::size_t size);
    const std::uint8_t* Output() const { return output_.data(); }
    std::size_t OutputSize() const { return outputSize_; }
    bool IsKey() const { return key_; }

private:
    std::uint32_t handler_;
    TVideoFormat input_;
    int dataRate_ = 256000;
    int keyInterval_ = 1000;
    std::unique_ptr<VideoEncoder> encoder_;
    std::vector<std::uint8_t> output_;
    std::size_t outputSize_ = 0;
    bool key_ = false;
};

// One decoder instance: coded frames in, bottom-up 24-bit pictures out.
class TVDecompressor {
public:
    static constexpr unsigned kNullFrame = 1;    // the frame carries no data
    static constexpr unsigned kNotKeyFrame = 2;  // the frame depends on earlier ones

    explicit TVDecompressor(std::uint32_t handler) : handler_(handler) {}
    ~TVDecompressor() { Close(); }

    void SetHandler(std::uint32_t handler) { handler_ = handler; }
    void SetInputFormat(const TVideoFormat& format) { input_ = format; }
    const TVideoFormat& InputFormat() const { return input_; }

    bool Open();
    void Close();
    bool IsOpen() const { return decoder_ && decoder_->IsOpen(); }

    // True when a picture came out; it stays in Output() until the next call.
    bool Decompress(const std::uint8_t* data, std::size_t size, unsigned flags);
    const std::uint8_t* Output() const { return output_.data(); }
    std::size_t OutputSize() const { return outputSize_; }
    int OutputWidth() const { return outWidth_; }
    int OutputHeight() const { return outHeight_; }

private:
    std::uint32_t handler_;
    TVideoFormat input_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::vector<std::uint8_t> output_;
    std::size_t outputSize_ = 0;
    int outWidth_ = 0;
    int outHeight_ = 0;
};

// The compressing side's bookkeeping: the input format, activation, and one frame at a time
// (a second caller during a compression skips its frame).
class TOutputVideoData {
public:
    explicit TOutputVideoData(std::uint32_t handler = kVideoHandler, int keyInterval = 10)
        : handler_(handler), keyInterval_(keyInterval) {}

    // Throws TVideoCodecError while active.
    void SetFormat(const TVideoFormat& format);
    void SetDataRate(int bitsPerSecond) { dataRate_ = bitsPerSecond; }
    void SetKeyInterval(int frames) { keyInterval_ = frames; }
    // Throws TVideoCodecError without a format or handler; active only when the codec opened.
    void SetActive(bool active);
    bool Start() {
        SetActive(true);
        return active_;
    }
    void Stop() { SetActive(false); }
    bool Active() const { return active_; }

    int Width() const { return format_.Width; }
    int Height() const { return format_.Height; }
    std::size_t FrameSize() const { return frameSize_; }

    // Raised by SetFormat.
    std::function<void(const TVideoFormat&)> OnFormat;

    // True with the coded frame (valid until the next call) and its key flag when a frame of
    // exactly FrameSize() bytes was coded.
    bool Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outSize,
                  const std::uint8_t*& outData, bool& isKey);

private:
    std::uint32_t handler_;
    int dataRate_ = 256000;
    int keyInterval_;
    TVideoFormat format_{160, 120, 24};
    std::size_t frameSize_ = 0;
    bool active_ = false;
    std::atomic<bool> busy_{false};
    std::unique_ptr<TVCompressor> compressor_;
};

// The decompressing side's bookkeeping: the stream's format, activation, reopening for a new
// picture size.
class TInputVideoData {
public:
    explicit TInputVideoData(std::uint32_t handler = kVideoHandler)
        : handler_(handler), decompressor_(handler) {}

    void SetFormat(const TVideoFormat& format) { format_ = format; }
    // Throws TVideoCodecError without a format or handler; active only when the codec opened.
    void SetActive(bool active);
    bool Start() {
        SetActive(true);
        return active_;
    }
    void Stop() { SetActive(false); }
    bool Active() const { return active_; }
    int Width() const { return format_.Width; }
    int Height() const { return format_.Height; }

    // Only while active: the new size, and the codec reopened for it; a failure deactivates.
    bool Reopen(int width, int height, std::uint32_t imageSize);
    // While active: reopens first when the frame's size differs; true with the picture (valid
    // until the next call) on success.
    bool Decompress(bool isKey, const std::uint8_t* data, std::size_t size,
                    const std::uint8_t*& outData, std::size_t& outSize, int width, int height);
    int OutputWidth() const { return decompressor_.OutputWidth(); }
    int OutputHeight() const { return decompressor_.OutputHeight(); }

private:
    std::uint32_t handler_;
    TVideoFormat format_;
    bool active_ = false;
    TVDecompressor decompressor_;
};

}  // namespace kal
