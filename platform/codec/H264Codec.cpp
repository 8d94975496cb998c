/*
 * Codes bottom-up BGR24 pictures to H.264 with x264 and decodes them with libavcodec, behind one
 * handle type. The encoder path checks the input size, converts the picture into the handle's I420
 * frame and gives that frame's planes to x264. The decoder path pads the packet, drains the
 * decoder and scales the newest picture back to BGR24. Each handle carries state from call to
 * call, so packets must be decoded in the order they were encoded. Which library pointer is set
 * tells the two directions apart.
 */
#include "platform/codec/H264Codec.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/H264Params.h"

namespace kal {
namespace {

using namespace ffmpeg;

constexpr int kMaxPixels = kH264MaxWidth * kH264MaxHeight;

bool SizeAccepted(int width, int height) {
    // 4:2:0 sampling needs even sides.
    return width > 0 && height > 0 && width <= kH264MaxWidth && height <= kH264MaxHeight &&
           width % 2 == 0 && height % 2 == 0;
}

std::size_t BgrBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

struct X264Close {
    void operator()(x264_t* h) const { x264_encoder_close(h); }
};

}  // namespace

bool FillH264Params(x264_param_t& p, int frameRate, int width, int height, int keyInterval) {
    if (x264_param_default_preset(&p, "veryfast", "zerolatency") < 0) return false;
    p.i_log_level = X264_LOG_NONE;
    p.i_threads = 1;
    p.b_sliced_threads = 0;
    p.i_width = width;
    p.i_height = height;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = static_cast<std::uint32_t>(frameRate);
    p.i_fps_den = 1;
    // One tick is one frame: at 15 frames a second the time base is 1/15 s, which is why the
    // encoder can count pts up by one per picture.
    p.i_timebase_num = 1;
    p.i_timebase_den = static_cast<std::uint32_t>(frameRate);
    p.b_vfr_input = 0;
    p.i_keyint_max = keyInterval;
    p.i_keyint_min = keyInterval;
    // Without scene-cut detection a sudden change of picture brings no extra key frame, so the
    // interval alone places them.
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    p.rc.i_rc_method = X264_RC_ABR;
    // x264 counts in kilobits: 256000 / 1000 = 256. A buffer of the same size lets the rate even
    // out over one second.
    p.rc.i_bitrate = kH264BitRate / 1000;
    p.rc.i_vbv_max_bitrate = kH264BitRate / 1000;
    p.rc.i_vbv_buffer_size = kH264BitRate / 1000;
    // Applied last, because it switches off the preset's tools that baseline does not allow.
    return x264_param_apply_profile(&p, "baseline") == 0;
}

// One handle serves either direction: an encoder holds x264, a decoder libavcodec.
struct H264CodecState {
    // For an encoder the fixed picture size, for a decoder that of the last picture it wrote.
    int width = 0;
    int height = 0;
    Scaler scaler;
    FramePtr frame;

    std::unique_ptr<x264_t, X264Close> encoder;
    std::int64_t pts = 0;

    CodecContextPtr ctx;
    PacketPtr packet;
    std::vector<std::uint8_t> input;
    bool decoded = false;
};

H264Handle CreateH264Encoder(int mode, int frameRate, int width, int height, int keyInterval,
                             int level) {
    if (!SizeAccepted(width, height) || frameRate <= 0 || frameRate > 60 || keyInterval <= 0)
        return nullptr;
    x264_param_t params;
    if (!FillH264Params(params, frameRate, width, height, keyInterval)) return nullptr;
    auto state = std::unique_ptr<H264CodecState>(new (std::nothrow) H264CodecState);
    if (!state) return nullptr;
    state->frame.reset(av_frame_alloc());
    if (!state->frame) return nullptr;
    state->frame->width = width;
    state->frame->height = height;
    state->frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(state->frame.get(), 0) < 0) return nullptr;
    state->encoder.reset(x264_encoder_open(&params));
    if (!state->encoder) return nullptr;
    state->width = width;
    state->height = height;
    // Up to here an early return frees all that was made; from now on the caller owns the handle.
    return state.release();
}

int EncodeH264Data(H264Handle handle, const std::uint8_t* pixels, int pixelBytes, std::uint8_t* out,
                   int* outLength, std::uint8_t* keyFlag) {
    // Cleared before the checks, so that a failed call does not report a key frame.
    if (keyFlag) *keyFlag = 0;
    if (!handle || !handle->encoder || !pixels || !out || !outLength || *outLength < 0) return -1;
    // A 320 x 240 picture must come as exactly 230400 bytes; a larger buffer is refused too.
    if (pixelBytes < 0 ||
        static_cast<std::size_t>(pixelBytes) != BgrBytes(handle->width, handle->height))
        return -1;
    AVFrame& yuv = *handle->frame;
    if (!handle->scaler.FromBgr(pixels, yuv)) return -1;

    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    // The planes are lent, not copied. libav may pad its rows, so each stride comes from linesize
    // rather than from the width.
    for (int i = 0; i < 3; ++i) {
        in.img.plane[i] = yuv.data[i];
        in.img.i_stride[i] = yuv.linesize[i];
    }
    in.i_pts = handle->pts++;
    x264_picture_t coded;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    const int size = x264_encoder_encode(handle->encoder.get(), &nals, &nalCount, &in, &coded);
    if (size < 0 || size > *outLength) return -1;
    // The units of one frame lie back to back in x264's buffer.
    if (size > 0) std::memcpy(out, nals[0].p_payload, static_cast<std::size_t>(size));
    *outLength = size;
    if (keyFlag) *keyFlag = size > 0 && coded.b_keyframe ? 1 : 0;
    return 0;
}

void DeleteH264Encoder(H264Handle handle) { delete handle; }

H264Handle CreateH264Decoder(int width, int height) {
    if (width <= 0 || height <= 0 || width > kH264MaxWidth || height > kH264MaxHeight)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return nullptr;
    QuietLogs();
    auto state = std::unique_ptr<H264CodecState>(new (std::nothrow) H264CodecState);
    if (!state) return nullptr;
    state->ctx.reset(avcodec_alloc_context3(codec));
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->ctx || !state->frame || !state->packet) return nullptr;
    state->ctx->width = width;
    state->ctx->height = height;
    // Each call hands back its own picture: no frame threads, no reordering delay.
    state->ctx->thread_count = 1;
    state->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The bitstream decides the size, so this cap is on area: 307200 pixels, which a 480 x 640
    // picture also meets.
    state->ctx->max_pixels = kMaxPixels;
    if (avcodec_open2(state->ctx.get(), codec, nullptr) < 0) return nullptr;
    return state.release();
}

int DecodeH264Data(H264Handle handle, const std::uint8_t* data, int dataLength, std::uint8_t* out,
                   int* outLength, int flags) {
    if (!handle || !handle->ctx || !data || !out || !outLength || dataLength <= 0) return -1;
    // Read before it is zeroed, so that a failure from here on reports no bytes.
    const int capacity = *outLength;
    *outLength = 0;
    if (ffmpeg::SendPadded(handle->ctx.get(), handle->packet.get(), handle->input, data,
                           dataLength) < 0)
        return -1;

    // One packet is one frame; should the data hold more, the newest picture is the one shown.
    bool got = false;
    bool ok = false;
    int width = 0, height = 0;
    // Read until the decoder has no more, since ok and the size must be those of the last picture;
    // an earlier one that did not fit does not fail the call.
    while (avcodec_receive_frame(handle->ctx.get(), handle->frame.get()) == 0) {
        const AVFrame& f = *handle->frame;
        width = f.width;
        height = f.height;
        got = true;
        ok = width > 0 && height > 0 && width * height <= kMaxPixels && capacity >= 0 &&
             BgrBytes(width, height) <= static_cast<std::size_t>(capacity) &&
             handle->scaler.ToBgr(f, out, width, height);
        av_frame_unref(handle->frame.get());
    }
    if (!got || !ok) return -1;
    // Set on success only, so H264DecodedSize keeps the previous size after a failed call.
    handle->width = width;
    handle->height = height;
    handle->decoded = true;
    *outLength = static_cast<int>(BgrBytes(width, height));
    return 0;
}

bool H264DecodedSize(H264Handle handle, int* width, int* height) {
    if (!handle || !handle->decoded) return false;
    if (width) *width = handle->width;
    if (height) *height = handle->height;
    return true;
}

void DeleteH264Decoder(H264Handle handle) { delete handle; }

}  // namespace kal
