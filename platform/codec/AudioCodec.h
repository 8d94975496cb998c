#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kal {

struct AudioFormat;  // platform/codec/MediaStreams.h

// One audio coder or decoder, chosen by the wave format tag that the wire names. Both ends
// use the same codec for a tag: 0x0401 is Opus at 16 kHz mono, one 100 ms frame a packet at a
// constant 32000 bit/s (400 bytes); 0x0055 is MP3 at 22050 Hz mono, 4000 bytes a second, in
// packets of varying size; tag 1 passes PCM through.
class AudioCodec {
public:
    enum class Direction { Encode, Decode };

    static constexpr std::uint16_t kTagPcm = 0x0001;
    static constexpr std::uint16_t kTagOpus = 0x0401;
    static constexpr std::uint16_t kTagMp3 = 0x0055;

    // Null for a tag without a codec, or when the library refuses to open.
    static std::unique_ptr<AudioCodec> Create(std::uint16_t formatTag, Direction direction);

    virtual ~AudioCodec() = default;

    // One frame of PCM (FrameBytes()) in, its packet out. Bytes written, or -1 (wrong
    // direction, wrong input size, too small a capacity, codec failure).
    virtual int Encode(const std::uint8_t* pcm, std::size_t bytes, std::uint8_t* out,
                       std::size_t capacity) = 0;
    // One packet in, its PCM out. Bytes written, or -1.
    virtual int Decode(const std::uint8_t* data, std::size_t bytes, std::uint8_t* pcmOut,
                       std::size_t capacity) = 0;

    // The PCM side of the codec.
    virtual AudioFormat PcmFormat() const = 0;
    // PCM bytes of one 100 ms frame.
    virtual std::size_t FrameBytes() const = 0;
    // Bytes of one coded packet when the codec is constant-rate (Opus: 400); 0 when it varies.
    virtual std::size_t PacketBytes() const = 0;
    std::uint16_t FormatTag() const { return tag_; }

protected:
    explicit AudioCodec(std::uint16_t tag) : tag_(tag) {}

private:
    std::uint16_t tag_;
};

}  // namespace kal
