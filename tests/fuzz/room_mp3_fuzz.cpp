// Feeds audio packets, as a microphone slot's relay receiver hands them over, through the
// audio jitter buffer into the room's MP3 decoder, as playback decodes them. Whatever
// arrives, nothing may be read past a packet or written past the PCM buffer, and what the
// decoder reports must be what it wrote. Packets come raw, with a well-formed header around
// fuzzed data, or as real MP3 frames with fuzzed bytes written into them, so that the decoder's
// deeper paths are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "avengine/AudioCache.h"
#include "avengine/AudioPackHeader.h"
#include "platform/base/Tick.h"
#include "platform/codec/Mp3Codec.h"

namespace {

class StepClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 0xFFFFF000;  // near the wrap
};

// Playback's decode buffer.
constexpr int kCapacity = 176400;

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

// What playback does with a packet the jitter buffer releases: the header's length of data
// into the decoder, whose answer must stay inside the buffer it was given.
struct Playback {
    kal::Mp3Handle decoder = kal::CreateMp3Decoder();
    std::vector<std::uint8_t> pcm = std::vector<std::uint8_t>(kCapacity);
    ~Playback() { kal::DeleteMp3Decoder(decoder); }

    void Write(const std::uint8_t* packet, std::size_t size) {
        if (!packet || size < kal::TAudioPackHeader::kSize + 1) return;
        const auto header = kal::TAudioPackHeader::Parse({packet, size});
        if (!header) std::abort();  // the jitter buffer lets only well-formed packets through
        int extra = -1, length = -1;
        const int result = kal::DecodeMp3Data(decoder, packet + kal::TAudioPackHeader::kSize,
                                              static_cast<int>(header->Length), pcm.data(),
                                              kCapacity, &extra, &length);
        if (result != 0) {
            if (length != 0) std::abort();
            return;
        }
        if (length <= 0 || length > kCapacity || length % 4 != 0 || extra <= 0) std::abort();
        volatile std::uint8_t sum = 0;
        for (int i = 0; i < length; ++i) sum = sum + pcm[static_cast<std::size_t>(i)];
    }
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
    Playback playback;
    if (!playback.decoder) std::abort();
    kal::TAudioCache cache(clock);
    cache.SetMaxCacheTick(1000);
    cache.SetOnData(
        [&](const std::uint8_t* packet, std::size_t bytes) { playback.Write(packet, bytes); });
    cache.Start();
    std::uint32_t seq = 0, tick = 70000;
    for (int records = 0; records < 64 && input.remaining_bytes() > 0; ++records) {
        switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0: {  // a datagram exactly as it came
                const auto packet =
                    input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 700));
                cache.Add(packet.data(), packet.size());
                break;
            }
            case 1: {  // a packet as the sender builds it
                tick += input.ConsumeIntegralInRange<std::uint32_t>(0, 60);
                const auto packet = kal::TAudioPackHeader::Packet(seq++, tick, Payload(input));
                cache.Add(packet.data(), packet.size());
                break;
            }
            default:  // time passes, the playout runs every 10 ms
                for (int steps = input.ConsumeIntegralInRange(1, 300); steps > 0; --steps) {
                    clock.now += kal::TAudioCache::kTimerInterval;
                    cache.Step();
                }
                break;
        }
    }
    for (int steps = 0; steps < 400 && cache.Count() > 0; ++steps) {
        clock.now += kal::TAudioCache::kTimerInterval;
        cache.Step();
    }
    cache.Stop();
    return 0;
}
