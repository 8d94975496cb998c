/*
 * Builds a one-stream AVI through libavformat, one packet per generated picture, either compressed
 * by the encoder or copied as raw BGR. The order matters: stream parameters, opening the file,
 * header, packets, trailer. A step that fails returns false at once, and the owning pointers then
 * close the file and free the container and the packet.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"

namespace kal::test {

// Writes test pattern frames 0 .. frames-1 as an AVI clip at `fps`: MPEG-4, or uncompressed
// BGR for sizes the coder does not take. The media-file tests play such clips back and read
// the frame numbers off the pictures.
inline bool WritePatternClip(const std::filesystem::path& path, int width, int height, int frames,
                             int fps, bool raw = false) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    if (!raw && (!encoder || !encoder->Open({width, height, 2000000, 5, fps}))) return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return false;
    // Closes the file only if avio_open got that far, then frees the context and the stream with
    // it.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(out, [](AVFormatContext* f) {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream) return false;
    // Only a hint: avformat_write_header may choose another time base, hence the rescaling of each
    // packet below.
    stream->time_base = AVRational{1, fps};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MPEG4;
    stream->codecpar->codec_tag = raw ? 0 : kVideoCodecDivx;
    stream->codecpar->format = raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
    stream->codecpar->bits_per_coded_sample = 24;
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->avg_frame_rate = AVRational{fps, 1};
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out, nullptr) < 0) return false;
    std::vector<std::uint8_t> coded(BgrFrameBytes(width, height) + 4096);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    for (int n = 0; n < frames; ++n) {
        bool key = true;
        const auto picture = PatternFrame(static_cast<std::uint32_t>(n), width, height);
        int size = static_cast<int>(picture.size());
        if (raw) {
            // Rows top-down, as the container library writes and reads uncompressed pictures.
            const auto row = static_cast<std::size_t>(width) * 3;
            // Turns the picture over: at height 240, output row 0 is taken from pattern row 239.
            for (int y = 0; y < height; ++y)
                std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row),
                            row, coded.begin() + static_cast<std::ptrdiff_t>(y * row));
        } else {
            size = encoder->Encode(picture.data(), coded.data(), coded.size(), key);
        }
        if (size <= 0) return false;
        packet->data = coded.data();
        packet->size = size;
        // Timestamps count frames, so at 25 fps frame 50 lands at two seconds.
        packet->pts = packet->dts = n;
        packet->duration = 1;
        packet->stream_index = stream->index;
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        av_packet_rescale_ts(packet.get(), AVRational{1, fps}, stream->time_base);
        // The packet only borrows the buffer and av_write_frame takes no ownership, so the next
        // frame can be written over it.
        if (av_write_frame(out, packet.get()) < 0) return false;
    }
    // The trailer completes the index and the frame counts in the header, so it has to run before
    // the owner closes the file.
    return av_write_trailer(out) >= 0;
}

}  // namespace kal::test
