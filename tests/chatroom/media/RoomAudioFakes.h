#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "avengine/AudioPackHeader.h"
#include "platform/codec/Mp3Codec.h"
#include "platform/codec/PullAudioSink.h"

// What the chat room's MP3 tests give the audio classes: speakers that ask for one buffer when
// the test says so, and real MP3 packets made by the encoder the sender uses.
namespace kal::test {

class FakePullSink final : public PullAudioSink {
public:
    bool Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) override {
        format_ = format;
        blockBytes_ = blockBytes;
        deviceBlocks_ = deviceBlocks;
        open_ = true;
        return true;
    }
    void Start(Fill fill) override { fill_ = std::move(fill); }
    void Close() override {
        fill_ = nullptr;
        open_ = false;
    }

    // The device has played one buffer and asks for the next.
    std::vector<std::uint8_t> Ask() {
        std::vector<std::uint8_t> block(blockBytes_, 0xEE);
        if (fill_) fill_(block.data(), block.size());
        return block;
    }
    bool Started() const { return static_cast<bool>(fill_); }
    bool IsOpen() const { return open_; }
    AudioFormat Format() const { return format_; }
    std::size_t BlockBytes() const { return blockBytes_; }
    int DeviceBlocks() const { return deviceBlocks_; }

private:
    Fill fill_;
    AudioFormat format_;
    std::size_t blockBytes_ = 0;
    int deviceBlocks_ = 0;
    bool open_ = false;
};

// Backends whose speakers are one FakePullSink the test can reach (nothing without speakers).
struct FakeSpeakers {
    bool present = true;
    FakePullSink* sink = nullptr;
    MediaBackends Backends() {
        MediaBackends b;
        b.MakePullAudioOutput = [this]() -> std::unique_ptr<PullAudioSink> {
            if (!present) return nullptr;
            auto s = std::make_unique<FakePullSink>();
            sink = s.get();
            return s;
        };
        return b;
    }
};

inline bool Silent(const std::vector<std::uint8_t>& block) {
    for (std::uint8_t b : block)
        if (b != 0) return false;
    return true;
}

// `blocks` blocks of 2304 bytes of 16-bit stereo at 22050 Hz: one tone on the left, another
// on the right, continuing from sample frame `first`.
inline std::vector<std::uint8_t> StereoTone(double leftHz, double rightHz, int blocks,
                                            int amplitude = 12000, std::int64_t first = 0) {
    const int frames = blocks * 576;
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(frames) * 4);
    auto put = [&](std::size_t at, double v) {
        const auto s = static_cast<std::int16_t>(v);
        pcm[at] = static_cast<std::uint8_t>(s);
        pcm[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
    };
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / 22050;
        put(4 * static_cast<std::size_t>(i),
            amplitude * std::sin(2 * std::numbers::pi * leftHz * t));
        put(4 * static_cast<std::size_t>(i) + 2,
            amplitude * std::sin(2 * std::numbers::pi * rightHz * t));
    }
    return pcm;
}

// MP3 packets (audio header + one frame each) of a tone, as the sender makes them, numbered
// from 0 and stamped 26 ms apart; the encoder's empty start-up packets are left out.
inline std::vector<std::vector<std::uint8_t>> Mp3Packets(int count) {
    std::vector<std::vector<std::uint8_t>> packets;
    int o[3];
    Mp3Handle encoder = CreateMp3Encoder(48, 22050, 0, &o[0], &o[1], &o[2]);
    if (!encoder) return packets;
    std::vector<std::uint8_t> out(176500);
    for (std::int64_t block = 0; static_cast<int>(packets.size()) < count && block < count + 64;
         ++block) {
        const auto pcm = StereoTone(440, 660, 1, 12000, block * 576);
        int length = static_cast<int>(out.size());
        if (EncodeMp3Data(encoder, pcm.data(), static_cast<int>(pcm.size()), out.data(), &length) !=
                0 ||
            length <= 0)
            continue;
        const auto seq = static_cast<std::uint32_t>(packets.size());
        packets.push_back(TAudioPackHeader::Packet(seq, 1000 + seq * 26,
                                                   {out.data(), static_cast<std::size_t>(length)}));
    }
    DeleteMp3Encoder(encoder);
    return packets;
}

}  // namespace kal::test
