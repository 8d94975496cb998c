/*
 * Generates sine samples frame by frame, encodes them and hands the packets to a muxer, all
 * through FFmpeg's libraries. The order is fixed: the encoder is opened before its parameters are
 * copied to the stream, and the header is written before the first packet. After the last samples
 * the encoder is flushed, and then the trailer completes the file. Smart pointers release
 * everything on an early return, but a failure after the file was opened can leave a partial file
 * on disk.
 */
#pragma once

// Writes a sine tone as a media file of the system's own encoders and muxers (an MP3 through
// "libmp3lame" in an "mp3" file, Vorbis through "libvorbis" in an "ogg" file...), for tests of
// players that must read more than WAV.
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace kal::test {

// `ms` of `hz` at 44100 Hz mono; false when the encoder or the container is missing or fails.
inline bool WriteToneFile(const std::filesystem::path& path, const char* container,
                          const char* encoderName, double hz, int ms) {
    constexpr int kRate = 44100;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0) return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> file(out, [](AVFormatContext* f) {
        // The context does not close its own output, so that comes first; it is null when the
        // return came before avio_open.
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    });
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!ctx) return false;
    ctx->sample_rate = kRate;
    // Planar float with one channel puts all samples in data[0]. An encoder that does not take
    // this format fails to open, and the function returns false.
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 64000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->time_base = AVRational{1, kRate};
    // Such containers keep the codec's setup data in their header, so the encoder must know this
    // before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0) return false;
    stream->time_base = ctx->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out, nullptr) < 0) return false;

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    // Encoders that accept frames of any length report 0 here.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
            // Writing the header may have changed the stream's time base, so timestamps counted in
            // samples are converted to whatever the muxer chose.
            av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet.get()) < 0) return false;
        }
        return true;
    };
    const long total = static_cast<long>(kRate) * ms / 1000;
    // Whole frames are sent, so the length is rounded up: 1000 ms are 44100 samples, which at 1024
    // per frame take 44 frames, or 45056 samples.
    for (long at = 0; at < total; at += frameSize) {
        frame->nb_samples = frameSize;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kRate;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0) return false;
        if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frameSize; ++i)
            samples[i] = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(at + i) / kRate));
        // With a time base of 1/44100 the timestamp is simply the index of the frame's first
        // sample.
        frame->pts = at;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || !drain()) return false;
        // This drops the buffer and resets the fields, which is why each pass sets them again.
        av_frame_unref(frame.get());
    }
    // A null frame tells the encoder that the input has ended, so it gives out the packets it
    // still holds.
    if (avcodec_send_frame(ctx.get(), nullptr) < 0 || !drain()) return false;
    return av_write_trailer(out) == 0;
}

}  // namespace kal::test
