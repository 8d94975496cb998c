/*
 * Wraps the platform's video encoder and decoder in two layers. TVCompressor and TVDecompressor
 * own a codec with its output buffer, while TOutputVideoData and TInputVideoData above them keep
 * the format and decide when a codec is open. Format, rate and handler come first, then
 * activation, which opens the codec with them, then the frames. Pictures and coded frames are
 * returned as pointers into the wrapper's buffer, which the next call overwrites and closing
 * empties.
 */
#include "avengine/VideoCodecLayer.h"

namespace kal {

// --- TVCompressor ---

bool TVCompressor::Open() {
    // Size, rate and key interval are handed over only here, so a change made while open waits for
    // the next Open.
    Close();
    if (!input_.Set() || input_.BitCount != 24) return false;
    encoder_ = VideoEncoder::Create(handler_);
    if (!encoder_ || !encoder_->Open({input_.Width, input_.Height, dataRate_, keyInterval_})) {
        Close();
        return false;
    }
    // Sized once for the largest coded frame the encoder names, so coding a frame allocates
    // nothing here.
    output_.assign(encoder_->MaxCodedBytes(), 0);
    return true;
}

void TVCompressor::Close() {
    encoder_.reset();
    output_.clear();
    outputSize_ = 0;
    key_ = false;
}

bool TVCompressor::Compress(const std::uint8_t* frame, std::size_t size) {
    // Cleared first, so a refused or failed frame does not leave the previous frame's size and key
    // flag behind.
    outputSize_ = 0;
    key_ = false;
    if (!IsOpen() || !frame || size != input_.FrameBytes()) return false;
    const int coded = encoder_->Encode(frame, output_.data(), output_.size(), key_);
    // Zero counts as failure too: the codec ran but gave no data.
    if (coded <= 0) return false;
    outputSize_ = static_cast<std::size_t>(coded);
    return true;
}

// --- TVDecompressor ---

bool TVDecompressor::Open() {
    Close();
    if (!input_.Set()) return false;
    decoder_ = VideoDecoder::Create(handler_);
    if (!decoder_ || !decoder_->Open(input_.Width, input_.Height)) {
        Close();
        return false;
    }
    // Holds one picture of the input size, which is why a stream that changes size needs the
    // decoder reopened.
    output_.assign(BgrFrameBytes(input_.Width, input_.Height), 0);
    return true;
}

void TVDecompressor::Close() {
    decoder_.reset();
    output_.clear();
    outputSize_ = 0;
}

bool TVDecompressor::Decompress(const std::uint8_t* data, std::size_t size, unsigned flags) {
    outputSize_ = 0;
    if (!IsOpen()) return false;
    // The decoder tells key frames from the stream itself; only the null flag changes the call.
    if (flags & kNullFrame) size = 0;
    // A null frame has size 0 by now and passes even without a data pointer.
    if (size && !data) return false;
    input_.ImageSize = static_cast<std::uint32_t>(size);
    int width = 0, height = 0;
    const int got = decoder_->Decode(data, size, output_.data(), output_.size(), width, height);
    if (got <= 0) return false;
    outputSize_ = static_cast<std::size_t>(got);
    outWidth_ = width;
    outHeight_ = height;
    return true;
}

// --- TOutputVideoData ---

void TOutputVideoData::SetFormat(const TVideoFormat& format) {
    // The open encoder and frameSize_ belong to the old size, so the output has to be deactivated
    // before the format changes.
    if (active_) throw TVideoCodecError("不能在视频输出活动时更改格式");
    format_ = format;
    frameSize_ = format.FrameBytes();
    if (OnFormat) OnFormat(format_);
}

void TOutputVideoData::SetActive(bool active) {
    if (!active) {
        compressor_.reset();
        active_ = false;
        return;
    }
    // A second activation keeps the running encoder; a new data rate or key interval needs a stop
    // and a start.
    if (active_) return;
    // frameSize_ stays 0 until SetFormat is called, so the default 160 x 120 format alone is not
    // enough to activate.
    if (!format_.Set() || frameSize_ == 0) throw TVideoCodecError("必须先设定视频格式");
    if (handler_ == 0) throw TVideoCodecError("必须先指定压缩算法");
    auto compressor = std::make_unique<TVCompressor>(handler_);
    compressor->SetDataRate(dataRate_);
    compressor->SetKeyInterval(keyInterval_);
    compressor->SetInputFormat(format_);
    // A codec that does not open is no exception: the output stays inactive and Start returns
    // false.
    if (!compressor->Open()) return;
    compressor_ = std::move(compressor);
    active_ = true;
}

bool TOutputVideoData::Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outSize,
                                const std::uint8_t*& outData, bool& isKey) {
    if (!active_ || size != frameSize_) return false;
    bool expected = false;
    // Only one caller can turn the flag from false to true; another one arriving meanwhile loses
    // its frame instead of waiting. Deactivation does not look at this flag, so it must not run
    // during a compression.
    if (!busy_.compare_exchange_strong(expected, true)) return false;
    bool produced = compressor_->Compress(frame, size) && compressor_->OutputSize() != 0;
    if (produced) {
        outSize = compressor_->OutputSize();
        outData = compressor_->Output();
        isKey = compressor_->IsKey();
    }
    busy_ = false;
    return produced;
}

// --- TInputVideoData ---

void TInputVideoData::SetActive(bool active) {
    if (!active) {
        decompressor_.Close();
        active_ = false;
        return;
    }
    // There is no early return when already active: activating again closes the decoder and opens
    // a new one with the current format.
    if (!format_.Set()) throw TVideoCodecError("必须先设定输入视频格式");
    if (handler_ == 0) throw TVideoCodecError("必须先指定解压算法");
    decompressor_.SetHandler(handler_);
    decompressor_.SetInputFormat(format_);
    active_ = decompressor_.Open();
}

bool TInputVideoData::Reopen(int width, int height, std::uint32_t imageSize) {
    if (!active_) return false;
    // Works on a copy, so format_ takes the new size only once the decoder has opened for it.
    TVideoFormat format = format_;
    format.Width = width;
    format.Height = height;
    format.ImageSize = imageSize;
    decompressor_.SetInputFormat(format);
    if (!decompressor_.Open()) {
        // After a failed reopen, frames are refused until SetActive(true) succeeds again.
        SetActive(false);
        return false;
    }
    format_ = format;
    return true;
}

bool TInputVideoData::Decompress(bool isKey, const std::uint8_t* data, std::size_t size,
                                 const std::uint8_t*& outData, std::size_t& outSize, int width,
                                 int height) {
    if (!active_) return false;
    // A stream at 176 x 144 that turns to 320 x 240 reopens the decoder before this frame is
    // decoded. The new decoder knows no earlier pictures, so the first frame of a new size should
    // be a key frame.
    if ((width != format_.Width || height != format_.Height) &&
        !Reopen(width, height, static_cast<std::uint32_t>(size)))
        return false;
    unsigned flags = 0;
    if (size == 0) flags |= TVDecompressor::kNullFrame;
    if (!isKey) flags |= TVDecompressor::kNotKeyFrame;
    if (!decompressor_.Decompress(data, size, flags)) return false;
    outData = decompressor_.Output();
    outSize = decompressor_.OutputSize();
    return true;
}

}  // namespace kal
