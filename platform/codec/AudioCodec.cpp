#include "platform/codec/AudioCodec.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>

#include "platform/codec/MediaStreams.h"

namespace kal {
namespace {

constexpr int kSampleRate = 16000;
constexpr int kFrameSamples = kSampleRate / 10;  // 100 ms
constexpr std::size_t kFrameBytes = kFrameSamples * 2;
// Opus holds at most 120 ms in one packet.
constexpr int kMaxPacketSamples = kSampleRate * 120 / 1000;
constexpr int kOpusBitRate = 32000;
constexpr std::size_t kOpusPacketBytes = kOpusBitRate / 8 / 10;  // 400

AudioFormat Pcm16kMono() { return AudioFormat{kSampleRate, 1, 16}; }

// Tag 1: the packet is the PCM itself.
class PcmCodec final : public AudioCodec {
public:
    PcmCodec() : AudioCodec(kTagPcm) {}

    int Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* out,
               std::size_t capacity) override {
        return Copy(pcm, bytes, out, capacity);
    }
    int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* pcmOut,
               std::size_t capacity) override {
        return Copy(data, bytes, pcmOut, capacity);
    }
    AudioFormat PcmFormat() const override { return Pcm16kMono(); }
    std::size_t FrameBytes() const override { return kFrameBytes; }
    std::size_t PacketBytes() const override { return kFrameBytes; }

private:
    static int Copy(const std::uint8_t* in, std::size_t bytes, std::uint8_t* out,
                    std::size_t capacity) {
        if (!in || !out || bytes > capacity || bytes % 2 || bytes > kFrameBytes * 12) return -1;
        std::memcpy(out, in, bytes);
        return static_cast<int>(bytes);
    }
};

struct OpusEncoderFree {
    void operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
};
struct OpusDecoderFree {
    void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

// Tag 0x0401: Opus at 16 kHz mono, one 100 ms frame a packet at a constant 32000 bit/s.
class OpusCodec final : public AudioCodec {
public:
    explicit OpusCodec(Direction direction) : AudioCodec(kTagOpus), direction_(direction) {}

    bool Init() {
        int err = OPUS_OK;
        if (direction_ == Direction::Encode) {
            encoder_.reset(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &err));
            if (err != OPUS_OK || !encoder_) return false;
            return opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(kOpusBitRate)) == OPUS_OK &&
                   opus_encoder_ctl(encoder_.get(), OPUS_SET_VBR(0)) == OPUS_OK;
        }
        decoder_.reset(opus_decoder_create(kSampleRate, 1, &err));
        return err == OPUS_OK && decoder_;
    }

    int Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* out,
               std::size_t capacity) override {
        if (!encoder_ || !pcm || !out || bytes != kFrameBytes || capacity < kOpusPacketBytes)
            return -1;
        opus_int16 samples[kFrameSamples];
        std::memcpy(samples, pcm, kFrameBytes);  // the wire and the host are little-endian
        const int n = opus_encode(encoder_.get(), samples, kFrameSamples, out,
                                  static_cast<opus_int32>(kOpusPacketBytes));
        if (n < 0) return -1;
        // Constant rate: every packet has the format's size, whatever the encoder left out.
        if (n < static_cast<int>(kOpusPacketBytes) &&
            opus_packet_pad(out, n, static_cast<opus_int32>(kOpusPacketBytes)) != OPUS_OK)
            return -1;
        return static_cast<int>(kOpusPacketBytes);
    }

    // Zero bytes stand for a packet lost for good: the decoder conceals 100 ms.
    int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* pcmOut,
               std::size_t capacity) override {
        if (!decoder_ || !pcmOut || bytes > 1275 * 6) return -1;
        const int room = static_cast<int>(std::min<std::size_t>(capacity / 2, kMaxPacketSamples));
        if (room <= 0) return -1;
        opus_int16 samples[kMaxPacketSamples];
        const int frame = bytes == 0 ? std::min(room, kFrameSamples) : room;
        const int n = opus_decode(decoder_.get(), bytes ? data : nullptr,
                                  static_cast<opus_int32>(bytes), samples, frame, 0);
        if (n < 0) return -1;
        std::memcpy(pcmOut, samples, static_cast<std::size_t>(n) * 2);
        return n * 2;
    }

    AudioFormat PcmFormat() const override { return Pcm16kMono(); }
    std::size_t FrameBytes() const override { return kFrameBytes; }
    std::size_t PacketBytes() const override { return kOpusPacketBytes; }

private:
    Direction direction_;
    std::unique_ptr<OpusEncoder, OpusEncoderFree> encoder_;
    std::unique_ptr<OpusDecoder, OpusDecoderFree> decoder_;
};

}  // namespace

std::unique_ptr<AudioCodec> AudioCodec::Create(std::uint16_t formatTag, Direction direction) {
    if (formatTag == kTagPcm) return std::make_unique<PcmCodec>();
    if (formatTag != kTagOpus) return nullptr;
    auto codec = std::make_unique<OpusCodec>(direction);
    if (!codec->Init()) return nullptr;
    return codec;
}

}  // namespace kal
