/*
 * Turns 16-bit mono PCM into packets and back behind one interface, by plain copy, Opus or MP3 as
 * the format tag asks. Create builds the codec and, for Opus and MP3, hands it out only after Init
 * has made the encoder or decoder for the chosen direction. Encode and Decode then return the
 * number of bytes written, or -1 on failure. Opus and MP3 carry state from one call to the next,
 * so the packets of one stream belong in one object, in order.
 */
#include "platform/codec/AudioCodec.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codec/MediaStreams.h"
#include "platform/codec/Mp3Codec.h"

namespace kal {
namespace {

constexpr int kSampleRate = 16000;
constexpr int kFrameSamples = kSampleRate / 10;  // 100 ms
// 1600 samples of two bytes each: 3200 bytes.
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
        // An odd count would split a 16-bit sample. The upper limit is twelve frames, 38400 bytes
        // or 1.2 seconds, and an empty input with valid pointers returns 0, not -1.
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
    // Creates no Opus state yet; until Init succeeds the pointers are null and both Encode and
    // Decode return -1.
    explicit OpusCodec(Direction direction) : AudioCodec(kTagOpus), direction_(direction) {}

    bool Init() {
        int err = OPUS_OK;
        if (direction_ == Direction::Encode) {
            encoder_.reset(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &err));
            if (err != OPUS_OK || !encoder_) return false;
            // A fixed bit rate with VBR off is what gives packets their fixed size: 32000 bit/s
            // over 100 ms is 3200 bits, or 400 bytes.
            return opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(kOpusBitRate)) == OPUS_OK &&
                   opus_encoder_ctl(encoder_.get(), OPUS_SET_VBR(0)) == OPUS_OK;
        }
        decoder_.reset(opus_decoder_create(kSampleRate, 1, &err));
        return err == OPUS_OK && decoder_;
    }

    int Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* out,
               std::size_t capacity) override {
        // Takes exactly one frame of 3200 bytes. Nothing is buffered between calls, so a shorter
        // last piece is refused.
        if (!encoder_ || !pcm || !out || bytes != kFrameBytes || capacity < kOpusPacketBytes)
            return -1;
        opus_int16 samples[kFrameSamples];
        std::memcpy(samples, pcm, kFrameBytes);  // the wire and the host are little-endian
        // The limit passed is the packet size, not the capacity, so a larger output buffer cannot
        // lead to a larger packet.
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
        // Counted in samples and capped at 1920, the size of the local array: a capacity of 3200
        // bytes gives room for 1600.
        const int room = static_cast<int>(std::min<std::size_t>(capacity / 2, kMaxPacketSamples));
        if (room <= 0) return -1;
        opus_int16 samples[kMaxPacketSamples];
        // For a lost packet this is the length to conceal, so it is held to one frame. For a real
        // packet it is only an upper limit, and a packet that decodes to more makes opus_decode
        // fail.
        const int frame = bytes == 0 ? std::min(room, kFrameSamples) : room;
        // A null data pointer is how Opus is asked to conceal a loss; the final 0 leaves in-band
        // error correction unused.
        const int n = opus_decode(decoder_.get(), bytes ? data : nullptr,
                                  static_cast<opus_int32>(bytes), samples, frame, 0);
        if (n < 0) return -1;
        // The sample count cannot exceed room, so the copy fits the caller's capacity.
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

// Tag 0x0055: MPEG Layer-3, mono 22050 Hz at 4000 bytes a second, one 100 ms frame a packet
// (2205 samples; LAME keeps what does not fill an MP3 frame for the next packet, so packets
// vary in size). It goes through the same MP3 layer as the chat room's voice, which codes
// stereo: the mono samples go in on both channels and come out as the mean of the two.
class Mp3AudioCodec final : public AudioCodec {
public:
    explicit Mp3AudioCodec(Direction direction) : AudioCodec(kTagMp3), direction_(direction) {}
    ~Mp3AudioCodec() override {
        // The handle itself does not show which kind it is, so the direction must stay as it was
        // when Init created it.
        if (direction_ == Direction::Encode)
            DeleteMp3Encoder(handle_);
        else
            DeleteMp3Decoder(handle_);
    }
    Mp3AudioCodec(const Mp3AudioCodec&) = delete;
    Mp3AudioCodec& operator=(const Mp3AudioCodec&) = delete;

    bool Init() {
        int o1 = 0, o2 = 0, o3 = 0;
        handle_ = direction_ == Direction::Encode
                      ? CreateMp3Encoder(kMp3Kbps, kMp3SampleRate, 0, &o1, &o2, &o3)
                      : CreateMp3Decoder();
        return handle_ != nullptr;
    }

    int Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* out,
               std::size_t capacity) override {
        if (direction_ != Direction::Encode || !pcm || !out || bytes != kMp3FrameBytes) return -1;
        stereo_.resize(bytes * 2);
        // The index counts bytes, two per mono sample, and each sample lands twice in a four-byte
        // stereo pair: the one at byte 2 goes to bytes 4 and 6.
        for (std::size_t i = 0; i < bytes; i += 2) {
            std::memcpy(&stereo_[i * 2], pcm + i, 2);
            std::memcpy(&stereo_[i * 2 + 2], pcm + i, 2);
        }
        // Goes in as the room in the output buffer and comes back as the bytes produced; the cap
        // at 1048576 keeps the cast within int.
        int written = static_cast<int>(std::min<std::size_t>(capacity, 1 << 20));
        if (EncodeMp3Data(handle_, stereo_.data(), static_cast<int>(stereo_.size()), out,
                          &written) != 0)
            return -1;
        return written;
    }

    int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* pcmOut,
               std::size_t capacity) override {
        if (direction_ != Direction::Decode || !data || !pcmOut || bytes == 0 || bytes > (1u << 20))
            return -1;
        // Mono out is half the stereo that the layer decodes.
        stereo_.resize(std::min<std::size_t>(capacity, 1 << 20) * 2);
        int extra = 0, got = 0;
        if (DecodeMp3Data(handle_, data, static_cast<int>(bytes), stereo_.data(),
                          static_cast<int>(stereo_.size()), &extra, &got) != 0)
            return -1;
        // A stereo pair takes four bytes, so 4608 decoded bytes are 1152 pairs and leave here as
        // 2304 bytes of mono.
        const auto samples = static_cast<std::size_t>(got) / 4;
        for (std::size_t i = 0; i < samples; ++i) {
            std::int16_t pair[2];
            std::memcpy(pair, &stereo_[i * 4], sizeof pair);
            // The sum is formed as int, so 30000 + 30000 does not overflow before it is halved to
            // 30000.
            const auto mono = static_cast<std::int16_t>((pair[0] + pair[1]) / 2);
            std::memcpy(pcmOut + i * 2, &mono, 2);
        }
        return static_cast<int>(samples * 2);
    }

    AudioFormat PcmFormat() const override { return AudioFormat{kMp3SampleRate, 1, 16}; }
    std::size_t FrameBytes() const override { return kMp3FrameBytes; }
    // Zero because MP3 packets have no fixed size; callers must go by what Encode returns.
    std::size_t PacketBytes() const override { return 0; }

private:
    static constexpr int kMp3SampleRate = 22050;
    static constexpr int kMp3Kbps = 32;  // 4000 bytes a second
    // 2205 samples of two bytes: 4410 bytes.
    static constexpr std::size_t kMp3FrameBytes = kMp3SampleRate / 10 * 2;

    Direction direction_;
    Mp3Handle handle_ = nullptr;
    // Scratch space kept between calls to save allocations, so two calls on one object must not
    // overlap.
    std::vector<std::uint8_t> stereo_;
};

}  // namespace

// PCM needs no Init and works both ways, so the direction is ignored for it. An unknown tag and a
// failed Init both give null, which the caller has to check for.
std::unique_ptr<AudioCodec> AudioCodec::Create(std::uint16_t formatTag, Direction direction) {
    if (formatTag == kTagPcm) return std::make_unique<PcmCodec>();
    if (formatTag == kTagMp3) {
        auto codec = std::make_unique<Mp3AudioCodec>(direction);
        if (!codec->Init()) return nullptr;
        return codec;
    }
    if (formatTag != kTagOpus) return nullptr;
    auto codec = std::make_unique<OpusCodec>(direction);
    if (!codec->Init()) return nullptr;
    return codec;
}

}  // namespace kal
