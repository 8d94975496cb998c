/*
 * Encodes and decodes MPEG-4 video through FFmpeg, one picture per call, with BGR bytes on the
 * caller's side and FFmpeg frames on the codec's side. Both classes build context, frame and
 * packet in locals and move them into members once setup has succeeded, so a non-null context is
 * what marks an object as open. Encode and Decode each send once and receive once, and report
 * bytes, 0 for nothing yet, or -1. The decoder also keeps a copy of its last picture to answer
 * empty input. The factory functions choose the class by FourCC.
 */
#include "platform/codec/VideoCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codec/FfmpegSupport.h"

namespace kal {
namespace {

using namespace ffmpeg;

// The largest picture either end handles; a stream that announces more is refused.
constexpr int kMaxPixels = 640 * 480;

class Mpeg4Encoder final : public VideoEncoder {
public:
    bool Open(const VideoEncoderSettings& s) override {
        Close();
        // YUV 4:2:0 stores one chroma sample for 2x2 pixels, so odd sides are refused. The pixel
        // limit is inclusive: 640x480 is 307200 and passes.
        if (s.Width <= 0 || s.Height <= 0 || s.Width % 2 || s.Height % 2 ||
            s.Width * s.Height > kMaxPixels || s.BitRate <= 0 || s.KeyInterval <= 0 ||
            s.FramesPerSecond <= 0)
            return false;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec) return false;
        QuietLogs();
        CodecContextPtr ctx(avcodec_alloc_context3(codec));
        FramePtr frame(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        if (!ctx || !frame || !packet) return false;
        ctx->width = s.Width;
        ctx->height = s.Height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, which is why Encode can count pts up by one: at 8 frames per
        // second, pts 8 is second 1.
        ctx->time_base = AVRational{1, s.FramesPerSecond};
        ctx->framerate = AVRational{s.FramesPerSecond, 1};
        ctx->bit_rate = s.BitRate;
        ctx->gop_size = s.KeyInterval;
        ctx->max_b_frames = 0;  // every frame comes out as it goes in
        ctx->thread_count = 1;
        ctx->codec_tag = kVideoCodecDivx;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
        frame->width = s.Width;
        frame->height = s.Height;
        frame->format = AV_PIX_FMT_YUV420P;
        // Reads the size and format set just above, so those come first. Alignment 0 leaves the
        // choice to FFmpeg, and rows may therefore be longer than the picture is wide.
        if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
        ctx_ = std::move(ctx);
        frame_ = std::move(frame);
        packet_ = std::move(packet);
        settings_ = s;
        pts_ = 0;
        return true;
    }

    int Encode(const std::uint8_t* bgr, std::uint8_t* out, std::size_t capacity,
               bool& keyFrame) override {
        keyFrame = false;
        if (!ctx_ || !bgr || !out) return -1;
        // The encoder may still hold a reference to the buffers of the previous picture. This
        // gives the frame its own buffers in that case, so that the new picture does not overwrite
        // one still in use.
        if (av_frame_make_writable(frame_.get()) < 0) return -1;
        if (!scaler_.FromBgr(bgr, *frame_)) return -1;
        // Counted only after a successful conversion; the encoder needs timestamps that keep
        // rising.
        frame_->pts = pts_++;
        if (avcodec_send_frame(ctx_.get(), frame_.get()) < 0) return -1;
        const int got = avcodec_receive_packet(ctx_.get(), packet_.get());
        // EAGAIN means that the encoder wants more input first, which is no failure.
        if (got == AVERROR(EAGAIN)) return 0;
        if (got < 0) return -1;
        const int size = packet_->size;
        keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        const bool fits = static_cast<std::size_t>(size) <= capacity;
        if (fits) std::memcpy(out, packet_->data, size);
        // Runs whether or not the packet fitted. It also resets the packet's fields, so size and
        // flags are read before it.
        av_packet_unref(packet_.get());
        return fits ? size : -1;
    }

    void Close() override {
        ctx_.reset();
        frame_.reset();
        packet_.reset();
    }

    bool IsOpen() const override { return ctx_ != nullptr; }

    // Follows the size given to Open, so it is 0 while closed. For 320x240 it is 230400 + 4096 =
    // 234496 bytes.
    std::size_t MaxCodedBytes() const override {
        // An intra frame at the worst quantiser stays well below raw YUV size; keep room for
        // headers and stuffing.
        return ctx_ ? BgrFrameBytes(settings_.Width, settings_.Height) + 4096 : 0;
    }

private:
    CodecContextPtr ctx_;
    FramePtr frame_;
    PacketPtr packet_;
    Scaler scaler_;
    VideoEncoderSettings settings_;
    // Number of the next frame in time_base ticks; each Open starts it again at 0.
    std::int64_t pts_ = 0;
};

class Mpeg4Decoder final : public VideoDecoder {
public:
    bool Open(int width, int height) override {
        Close();
        if (width <= 0 || height <= 0 || width * height > kMaxPixels) return false;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        if (!codec) return false;
        QuietLogs();
        CodecContextPtr ctx(avcodec_alloc_context3(codec));
        FramePtr frame(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        if (!ctx || !frame || !packet) return false;
        ctx->width = width;
        ctx->height = height;
        ctx->codec_tag = kVideoCodecDivx;
        // Frame threading would hold pictures back by a frame per extra thread; with one thread a
        // picture can come out in the call that brought its data.
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // The bitstream can announce a size other than the one given here, so FFmpeg gets the
        // limit too.
        ctx->max_pixels = kMaxPixels;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
        ctx_ = std::move(ctx);
        frame_ = std::move(frame);
        packet_ = std::move(packet);
        last_.clear();
        return true;
    }

    int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* bgrOut,
               std::size_t capacity, int& width, int& height) override {
        if (!ctx_ || !bgrOut) return -1;
        // Tested before the data pointer, so an omitted frame may come with a null pointer.
        if (bytes == 0) return Repeat(bgrOut, capacity, width, height);
        // FFmpeg takes the packet size as an int and wants padding after the data, so both
        // together must fit in an int.
        if (!data || bytes > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
            return -1;
        if (ffmpeg::SendPadded(ctx_.get(), packet_.get(), input_, data, static_cast<int>(bytes)) <
            0)
            return -1;
        const int got = avcodec_receive_frame(ctx_.get(), frame_.get());
        if (got == AVERROR(EAGAIN)) return 0;
        if (got < 0) return -1;
        // The size comes from the decoded frame, not from Open, since the stream may differ.
        const int w = frame_->width;
        const int h = frame_->height;
        const std::size_t size = BgrFrameBytes(w, h);
        // The order matters: ToBgr writes to the caller's buffer only after the size has passed
        // the checks.
        const bool ok = w > 0 && h > 0 && w * h <= kMaxPixels && size <= capacity &&
                        scaler_.ToBgr(*frame_, bgrOut, w, h);
        av_frame_unref(frame_.get());
        if (!ok) return -1;
        width = w;
        height = h;
        // Copied only after success, so a failed decode leaves the previous picture for Repeat.
        last_.assign(bgrOut, bgrOut + size);
        lastWidth_ = w;
        lastHeight_ = h;
        return static_cast<int>(size);
    }

    void Close() override {
        ctx_.reset();
        frame_.reset();
        packet_.reset();
        last_.clear();
    }

    bool IsOpen() const override { return ctx_ != nullptr; }

private:
    // A frame the sender left out shows what was shown before.
    int Repeat(std::uint8_t* bgrOut, std::size_t capacity, int& width, int& height) {
        // Before the first picture since Open there is nothing to repeat, and that counts as a
        // failure, not as 0.
        if (last_.empty() || last_.size() > capacity) return -1;
        std::memcpy(bgrOut, last_.data(), last_.size());
        width = lastWidth_;
        height = lastHeight_;
        return static_cast<int>(last_.size());
    }

    CodecContextPtr ctx_;
    FramePtr frame_;
    PacketPtr packet_;
    Scaler scaler_;
    std::vector<std::uint8_t> input_;
    // Last decoded picture in BGR, with its size in the two fields below; empty until the first
    // success after Open.
    std::vector<std::uint8_t> last_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
};

}  // namespace

// The object comes back closed; Encode returns -1 until Open has succeeded.
std::unique_ptr<VideoEncoder> VideoEncoder::Create(std::uint32_t fourcc) {
    if (fourcc != kVideoCodecDivx) return nullptr;
    return std::make_unique<Mpeg4Encoder>();
}

std::unique_ptr<VideoDecoder> VideoDecoder::Create(std::uint32_t fourcc) {
    if (fourcc != kVideoCodecDivx) return nullptr;
    return std::make_unique<Mpeg4Decoder>();
}

}  // namespace kal
