#include "platform/codec/MediaFileFrameSource.h"

#include <algorithm>

#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/VideoCodec.h"

namespace kal {

using namespace ffmpeg;

// The demuxer and decoder of the file's best video stream, rewinding at its end.
struct MediaFileFrameSource::Decoder {
    FormatContextPtr format;
    CodecContextPtr codec;
    FramePtr frame;
    PacketPtr packet;
    Scaler scaler;
    int stream = -1;
    bool draining = false;

    bool Open(const std::string& path) {
        QuietLogs();
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
        format.reset(raw);
        if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) return false;
        codec.reset(avcodec_alloc_context3(decoder));
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!codec || !frame || !packet) return false;
        if (avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0)
            return false;
        codec->thread_count = 1;
        return avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    }

    int FramesPerSecond(int fallback) const {
        const AVRational rate = format->streams[stream]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) return fallback;
        return std::clamp(static_cast<int>(av_q2d(rate) + 0.5), 1, 60);
    }

    // The next picture of the file, starting over at its end; false when a whole pass gives
    // none.
    bool Next() {
        bool rewound = false;
        for (;;) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == 0) return true;
            if (got == AVERROR_EOF) {
                if (rewound) return false;
                Rewind();
                rewound = true;
                continue;
            }
            if (got != AVERROR(EAGAIN)) return false;
            if (!Feed()) return false;
        }
    }

    // One more packet of the video stream into the decoder, or the end-of-stream signal.
    bool Feed() {
        while (!draining) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                draining = true;
                return avcodec_send_packet(codec.get(), nullptr) >= 0;
            }
            const bool ours = packet->stream_index == stream;
            const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
            av_packet_unref(packet.get());
            if (ours) return sent >= 0 || sent == AVERROR_INVALIDDATA;
        }
        return false;
    }

    void Rewind() {
        av_seek_frame(format.get(), stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec.get());
        draining = false;
    }
};

MediaFileFrameSource::MediaFileFrameSource(std::string path) : path_(std::move(path)) {}

MediaFileFrameSource::~MediaFileFrameSource() { Stop(); }

bool MediaFileFrameSource::Start(int, int, int framesPerSecond, OnFrame onFrame) {
    Stop();
    if (!onFrame) return false;
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->Open(path_)) return false;
    const int width = decoder->codec->width;
    const int height = decoder->codec->height;
    if (width <= 1 || height <= 1 || width > kMaxWidth || height > kMaxHeight) return false;
    // The coder takes even sizes only; a file of odd size loses its last row or column.
    width_ = width & ~1;
    height_ = height & ~1;
    frame_.assign(BgrFrameBytes(width_, height_), 0);
    onFrame_ = std::move(onFrame);
    const int rate = decoder->FramesPerSecond(std::max(1, framesPerSecond));
    decoder_ = std::move(decoder);
    thread_.Start(rate, [this] { return Deliver(); });
    return true;
}

void MediaFileFrameSource::Stop() {
    thread_.Stop();
    decoder_.reset();
}

bool MediaFileFrameSource::Deliver() {
    if (!decoder_->Next()) return false;
    AVFrame& picture = *decoder_->frame;
    // A stream that changes size on the way is scaled to the size it started with.
    const bool ok = decoder_->scaler.ToBgr(picture, frame_.data(), width_, height_);
    av_frame_unref(&picture);
    if (ok) onFrame_(frame_.data(), frame_.size(), width_, height_);
    return true;
}

}  // namespace kal
