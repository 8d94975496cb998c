// Feeds audio packets, as a microphone slot's relay receiver hands them over, to the slot's
// audio receiver: its jitter buffer, the MP3 decoder behind it and the ring that the speakers
// pull from. Whatever arrives, nothing may be read past a packet or written past a buffer, and
// the speakers never play a frame that was not written. Packets come raw, with a well-formed
// header around fuzzed data, or as real MP3 frames (one or two a packet) with fuzzed bytes
// written into them, so that the decoder's deeper paths are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "avengine/AudioPackHeader.h"
#include "chatroom/media/kalAudioRecv.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"
#include "platform/codec/Mp3Codec.h"
#include "platform/codec/PullAudioSink.h"

namespace {

class StepClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 0xFFFFF000;  // near the wrap
};

// Real packets of a tone, coded once for the whole run; some carry two frames, as a packet may.
const std::vector<std::vector<std::uint8_t>>& RealPackets() {
    static const std::vector<std::vector<std::uint8_t>> packets = [] {
        std::vector<std::vector<std::uint8_t>> out;
        kal::Mp3Handle encoder = kal::CreateMp3Encoder(48, 22050, 0, nullptr, nullptr, nullptr);
        if (!encoder) std::abort();
        std::vector<std::uint8_t> pcm(kal::kMp3BlockBytes), coded(176500);
        for (int block = 0; block < 12; ++block) {
            for (int i = 0; i < kal::kMp3BlockBytes / 2; ++i) {
                const double t = (block * kal::kMp3BlockBytes / 4 + i / 2) / 22050.0;
                const auto v = static_cast<std::int16_t>(
                    8000 * std::sin(2 * std::numbers::pi * (i % 2 ? 660 : 440) * t));
                pcm[i * 2] = static_cast<std::uint8_t>(v);
                pcm[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            int length = static_cast<int>(coded.size());
            if (kal::EncodeMp3Data(encoder, pcm.data(), kal::kMp3BlockBytes, coded.data(),
                                   &length) != 0)
                std::abort();
            if (length > 0) out.emplace_back(coded.begin(), coded.begin() + length);
        }
        kal::DeleteMp3Encoder(encoder);
        for (std::size_t i = 0; i + 1 < out.size(); i += 4) {
            auto two = out[i];
            two.insert(two.end(), out[i + 1].begin(), out[i + 1].end());
            out.push_back(two);
        }
        return out;
    }();
    return packets;
}

// Speakers that the harness pulls by hand, as the device's thread would.
class HandPulledSpeakers final : public kal::PullAudioSink {
public:
    bool Open(const kal::AudioFormat&, std::size_t, int) override { return true; }
    void Start(Fill fill) override { fill_ = std::move(fill); }
    void Close() override { fill_ = nullptr; }

    void Pull(int blocks) {
        std::vector<std::uint8_t> block(kal::kMp3BlockBytes);
        for (; blocks > 0 && fill_; --blocks) fill_(block.data(), block.size());
    }

private:
    Fill fill_;
};

std::vector<std::uint8_t> Payload(FuzzedDataProvider& input) {
    if (!input.ConsumeBool())
        return input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 600));
    const auto& real = RealPackets();
    auto payload = real[input.ConsumeIntegralInRange<std::size_t>(0, real.size() - 1)];
    for (int edits = input.ConsumeIntegralInRange(0, 6); edits > 0; --edits)
        payload[input.ConsumeIntegralInRange<std::size_t>(0, payload.size() - 1)] =
            input.ConsumeIntegral<std::uint8_t>();
    if (input.ConsumeBool())
        payload.resize(input.ConsumeIntegralInRange<std::size_t>(0, payload.size()));
    return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    StepClock clock;
    HandPulledSpeakers* speakers = nullptr;
    kal::MediaBackends devices;
    devices.MakePullAudioOutput = [&] {
        auto s = std::make_unique<HandPulledSpeakers>();
        speakers = s.get();
        return s;
    };
    kal::room::TkalAudioRecv recv(devices, clock);
    recv.Start(1, false, 0, 0);
    if (!speakers) std::abort();
    auto check = [&] {
        const auto* play = recv.Player();
        if (play && play->PlayedCount() > play->WrittenCount()) std::abort();
    };
    std::uint32_t seq = 0, tick = 70000;
    for (int records = 0; records < 64 && input.remaining_bytes() > 0; ++records) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0: {  // a datagram exactly as it came
                const auto packet =
                    input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 700));
                recv.Add(packet.data(), packet.size());
                break;
            }
            case 1: {  // a packet as the sender builds it
                tick += input.ConsumeIntegralInRange<std::uint32_t>(0, 60);
                const auto packet = kal::TAudioPackHeader::Packet(seq++, tick, Payload(input));
                recv.Add(packet.data(), packet.size());
                break;
            }
            case 2:  // the speakers play some buffers
                speakers->Pull(input.ConsumeIntegralInRange(1, 40));
                check();
                break;
            default:  // time passes, the playout runs every 10 ms
                for (int steps = input.ConsumeIntegralInRange(1, 300); steps > 0; --steps) {
                    clock.now += kal::room::TkalAudioRecv::kStepInterval;
                    recv.Step();
                }
                break;
        }
    }
    for (int steps = 0; steps < 300; ++steps) {
        clock.now += kal::room::TkalAudioRecv::kStepInterval;
        recv.Step();
        speakers->Pull(1);
    }
    check();
    recv.Stop();
    return 0;
}
