#include "platform/codec/Mp3Codec.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/Mp3Params.h"

namespace kal {
namespace {

using namespace ffmpeg;

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr int kSamplesPerFrame = kMp3BlockBytes / (kChannels * kBytesPerSample);  // 576

// LAME's own bound for the output of `samples` samples a channel.
int Mp3OutputBound(int samples) { return samples + samples / 4 + 7200; }

struct LameClose {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

}  // namespace

bool FillMp3Params(lame_global_flags* gf, int kbps, int sampleRate) {
    lame_set_num_channels(gf, kChannels);
    lame_set_in_samplerate(gf, sampleRate);
    lame_set_out_samplerate(gf, sampleRate);
    lame_set_mode(gf, STEREO);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, kbps);
    // A packet that the relay loses must not take the next frame with it: no frame borrows
    // bits from the one before.
    lame_set_disable_reservoir(gf, 1);
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_quality(gf, 5);
    return lame_init_params(gf) >= 0;
}

// One handle serves either direction: an encoder holds LAME, a decoder libavcodec.
struct Mp3CodecState {
    std::unique_ptr<lame_global_flags, LameClose> lame;
    std::vector<short> pcm;
    std::vector<unsigned char> coded;

    CodecContextPtr ctx;
    FramePtr frame;
    PacketPtr packet;
    std::vector<std::uint8_t> input;
};

Mp3Handle CreateMp3Encoder(int kbps, int sampleRate, int mode, int* o1, int* o2, int* o3) {
    // Stereo only: the capture format is fixed and the decoder side expects two channels.
    if (kbps <= 0 || sampleRate <= 0 || mode != 0) return nullptr;
    std::unique_ptr<lame_global_flags, LameClose> gf(lame_init());
    if (!gf) return nullptr;
    if (!FillMp3Params(gf.get(), kbps, sampleRate)) return nullptr;
    // 22050 Hz is MPEG-2 layer III: 576 samples a frame, so one capture block is one frame.
    if (lame_get_framesize(gf.get()) != kSamplesPerFrame) return nullptr;

    auto state = std::unique_ptr<Mp3CodecState>(new (std::nothrow) Mp3CodecState);
    if (!state) return nullptr;
    state->lame = std::move(gf);
    if (o1) *o1 = kSamplesPerFrame;
    if (o2) *o2 = kMp3BlockBytes;
    if (o3) *o3 = Mp3OutputBound(kSamplesPerFrame);
    return state.release();
}

int EncodeMp3Data(Mp3Handle handle, const std::uint8_t* pcm, int pcmLength, std::uint8_t* out,
                  int* outLength) {
    if (!handle || !handle->lame || !pcm || !out || !outLength || *outLength < 0) return -1;
    const int frameBytes = kChannels * kBytesPerSample;
    if (pcmLength <= 0 || pcmLength % frameBytes) return -1;
    const int samples = pcmLength / frameBytes;
    // The PCM may sit at any address: copy it into aligned 16-bit samples.
    handle->pcm.resize(static_cast<std::size_t>(samples) * kChannels);
    std::memcpy(handle->pcm.data(), pcm, static_cast<std::size_t>(pcmLength));
    // LAME wants room for its worst case whatever it writes; the caller's capacity is checked
    // against what it did write.
    handle->coded.resize(static_cast<std::size_t>(Mp3OutputBound(samples)));
    const int written = lame_encode_buffer_interleaved(handle->lame.get(), handle->pcm.data(),
                                                       samples, handle->coded.data(),
                                                       static_cast<int>(handle->coded.size()));
    if (written < 0 || written > *outLength) return -1;
    std::memcpy(out, handle->coded.data(), static_cast<std::size_t>(written));
    *outLength = written;
    return 0;
}

void DeleteMp3Encoder(Mp3Handle handle) { delete handle; }

Mp3Handle CreateMp3Decoder() {
    const AVCodec* codec = avcodec_find_decoder_by_name("mp3");
    if (!codec) return nullptr;
    QuietLogs();
    auto state = std::unique_ptr<Mp3CodecState>(new (std::nothrow) Mp3CodecState);
    if (!state) return nullptr;
    state->ctx.reset(avcodec_alloc_context3(codec));
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->ctx || !state->frame || !state->packet) return nullptr;
    state->ctx->thread_count = 1;
    if (avcodec_open2(state->ctx.get(), codec, nullptr) < 0) return nullptr;
    return state.release();
}

namespace {

// Appends one decoded frame as interleaved 16-bit stereo; false when it is of another format
// than the voice's or does not fit.
bool AppendFrame(const AVFrame& frame, std::uint8_t* out, int capacity, int& used) {
    if (frame.ch_layout.nb_channels != kChannels || frame.sample_rate != 22050 ||
        frame.nb_samples <= 0)
        return false;
    const int bytes = frame.nb_samples * kChannels * kBytesPerSample;
    if (bytes > capacity - used) return false;
    auto* dst = out + used;
    if (frame.format == AV_SAMPLE_FMT_S16) {
        std::memcpy(dst, frame.data[0], static_cast<std::size_t>(bytes));
    } else if (frame.format == AV_SAMPLE_FMT_S16P) {
        const auto* left = reinterpret_cast<const std::int16_t*>(frame.data[0]);
        const auto* right = reinterpret_cast<const std::int16_t*>(frame.data[1]);
        for (int i = 0; i < frame.nb_samples; ++i) {
            const std::int16_t pair[2] = {left[i], right[i]};
            std::memcpy(dst + i * 4, pair, sizeof pair);
        }
    } else {
        return false;
    }
    used += bytes;
    return true;
}

}  // namespace

int DecodeMp3Data(Mp3Handle handle, const std::uint8_t* data, int dataLength, std::uint8_t* out,
                  int capacity, int* extra, int* outLength) {
    if (outLength) *outLength = 0;
    if (extra) *extra = 0;
    if (!handle || !handle->ctx || !data || !out || !outLength || dataLength <= 0 || capacity < 0)
        return -1;
    if (ffmpeg::SendPadded(handle->ctx.get(), handle->packet.get(), handle->input, data,
                           dataLength) < 0)
        return -1;

    // Every frame of the packet comes out now; a packet may carry more than one.
    int used = 0;
    int frames = 0;
    bool ok = true;
    for (;;) {
        const int got = avcodec_receive_frame(handle->ctx.get(), handle->frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
            ok = false;
            break;
        }
        ok = ok && AppendFrame(*handle->frame, out, capacity, used);
        av_frame_unref(handle->frame.get());
        ++frames;
    }
    if (!ok || frames == 0) return -1;
    *outLength = used;
    if (extra) *extra = frames;
    return 0;
}

void DeleteMp3Decoder(Mp3Handle handle) { delete handle; }

}  // namespace kal
