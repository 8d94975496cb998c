#pragma once

// Small RAII owners for the libav* objects that the codec and file-source classes hold, and
// the bottom-up BGR24 <-> YUV conversion they share.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>

namespace kal::ffmpeg {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FormatContextClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;

// The libraries print every damaged frame to stderr; the engine reports what it drops itself.
void QuietLogs();

// Converts pictures of one size and pixel format to another, reusing its scaler while the
// sizes stay the same. BGR24 sides are bottom-up rows without padding.
class Scaler {
public:
    // Any frame (of its own format) into bottom-up BGR24 of dstWidth x dstHeight.
    bool ToBgr(const AVFrame& src, std::uint8_t* bgr, int dstWidth, int dstHeight);
    // Bottom-up BGR24 of the frame's size into the frame's own format.
    bool FromBgr(const std::uint8_t* bgr, AVFrame& dst);

private:
    SwsContext* Get(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt);

    SwsPtr sws_;
    int key_[6] = {};
};

}  // namespace kal::ffmpeg
