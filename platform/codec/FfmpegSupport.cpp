/*
 * Quiets libav's logging, feeds coded bytes to a decoder, and converts pictures between a frame's
 * own format and bottom-up BGR24. Both conversions take their swscale context from Get, which
 * keeps one at a time, and both turn the rows over by handing swscale the last BGR row with a
 * negative stride.
 */
#include "platform/codec/FfmpegSupport.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace kal::ffmpeg {

void QuietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int SendPadded(AVCodecContext* ctx, AVPacket* packet, std::vector<std::uint8_t>& padded,
               const std::uint8_t* data, int size) {
    padded.assign(data, data + size);
    // For 1000 bytes the buffer holds 1000 plus the zeroed padding, while the packet's size stays
    // 1000.
    padded.resize(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = size;
    const int sent = avcodec_send_packet(ctx, packet);
    // The packet only borrowed the buffer, so its pointer is cleared before either is used again.
    packet->data = nullptr;
    packet->size = 0;
    return sent;
}

SwsContext* Scaler::Get(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt) {
    const int key[6] = {srcW, srcH, srcFmt, dstW, dstH, dstFmt};
    // A failed creation leaves sws_ null, so the next call tries again even when the key matches.
    if (sws_ && std::equal(key, key + 6, key_)) return sws_.get();
    sws_.reset(sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(srcFmt), dstW, dstH,
                              static_cast<AVPixelFormat>(dstFmt), SWS_BICUBIC, nullptr, nullptr,
                              nullptr));
    std::copy(key, key + 6, key_);
    return sws_.get();
}

bool Scaler::ToBgr(const AVFrame& src, std::uint8_t* bgr, int dstWidth, int dstHeight) {
    SwsContext* sws = Get(src.width, src.height, src.format, dstWidth, dstHeight, AV_PIX_FMT_BGR24);
    if (!sws) return false;
    // Bottom-up: start at the last row and walk backwards.
    const int stride = dstWidth * 3;
    // For 640 x 480 the stride is 1920, and the first row written starts at byte 479 * 1920 =
    // 919680.
    std::uint8_t* dst[4] = {bgr + static_cast<std::ptrdiff_t>(dstHeight - 1) * stride};
    const int dstStride[4] = {-stride};
    return sws_scale(sws, src.data, src.linesize, 0, src.height, dst, dstStride) == dstHeight;
}

bool Scaler::FromBgr(const std::uint8_t* bgr, AVFrame& dst) {
    SwsContext* sws =
        Get(dst.width, dst.height, AV_PIX_FMT_BGR24, dst.width, dst.height, dst.format);
    if (!sws) return false;
    const int stride = dst.width * 3;
    const std::uint8_t* src[4] = {bgr + static_cast<std::ptrdiff_t>(dst.height - 1) * stride};
    const int srcStride[4] = {-stride};
    return sws_scale(sws, src, srcStride, 0, dst.height, dst.data, dst.linesize) > 0;
}

}  // namespace kal::ffmpeg
