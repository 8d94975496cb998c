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
#include <vector>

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

// Hands `size` bytes of coded data to the decoder. Its parser reads a little past the end of
// what it is given, so the data goes through `padded`, a buffer kept by the caller. The result
// is avcodec_send_packet's.
int SendPadded(AVCodecContext* ctx, AVPacket* packet, std::vector<std::uint8_t>& padded,
               const std::uint8_t* data, int size);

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
