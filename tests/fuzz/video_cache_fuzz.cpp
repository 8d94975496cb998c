// Feeds video chunks into the jitter buffer and on through reassembly and the real MPEG-4
// decoder: whatever arrives, nothing may crash, leak or hand the panel a picture whose length
// disagrees with its header. Chunks come raw, with a well-formed header around fuzzed data,
// or as real coded frames with fuzzed bytes written into them, so that the decoder's deeper
// paths are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "avengine/VideoCache.h"
#include "avengine/VideoPackage.h"
#include "platform/base/Tick.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"

namespace {

class StepClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 100000;
};

struct CodedFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
    int width = 0, height = 0;
};

// A few real frames of each of two sizes, coded once for the whole run.
const std::vector<CodedFrame>& RealFrames() {
    static const std::vector<CodedFrame> frames = [] {
        std::vector<CodedFrame> out;
        for (auto [w, h] : {std::pair{160, 120}, std::pair{176, 144}}) {
            auto encoder = kal::VideoEncoder::Create(kal::kVideoCodecDivx);
            if (!encoder->Open({w, h, 128000, 3, 8})) std::abort();
            std::vector<std::uint8_t> buffer(encoder->MaxCodedBytes());
            for (std::uint32_t n = 0; n < 4; ++n) {
                const auto picture = kal::PatternFrame(n, w, h);
                bool key = false;
                const int size = encoder->Encode(picture.data(), buffer.data(), buffer.size(), key);
                if (size <= 0) std::abort();
                out.push_back({{buffer.begin(), buffer.begin() + size}, key, w, h});
            }
        }
        return out;
    }();
    return frames;
}

// The picture handed to the panel must be exactly its header plus the header's picture.
void CheckPicture(const std::uint8_t* data, std::size_t size) {
    if (!data) return;
    if (size < kal::TVideoPackHeader::kSize) std::abort();
    const auto h = kal::TVideoPackHeader::Read(data);
    if (h.Width < 1 || h.Width > 640 || h.Height < 1 || h.Height > 480) std::abort();
    if (h.FrameLen != kal::BgrFrameBytes(h.Width, h.Height)) std::abort();
    if (size != kal::TVideoPackHeader::kSize + h.FrameLen) std::abort();
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum = sum + data[i];
}

std::vector<std::uint8_t> Frame(FuzzedDataProvider& input, std::uint32_t number) {
    kal::TVideoPackHeader h;
    h.FrameNo = number;
    h.Flags = 2;
    std::vector<std::uint8_t> payload;
    if (input.ConsumeBool()) {
        const auto& real =
            RealFrames()[input.ConsumeIntegralInRange<std::size_t>(0, RealFrames().size() - 1)];
        payload = real.data;
        h.Width = real.width;
        h.Height = real.height;
        if (real.key) h.Flags |= kal::TVideoPackHeader::kFlagKey;
        for (int edits = input.ConsumeIntegralInRange(0, 8); edits > 0 && !payload.empty(); --edits)
            payload[input.ConsumeIntegralInRange<std::size_t>(0, payload.size() - 1)] =
                input.ConsumeIntegral<std::uint8_t>();
    } else {
        h.Width = input.ConsumeIntegralInRange<std::uint32_t>(0, 700);
        h.Height = input.ConsumeIntegralInRange<std::uint32_t>(0, 500);
        h.Flags = input.ConsumeIntegral<std::uint8_t>();
        payload = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 5000));
    }
    h.FrameLen = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> frame(kal::TVideoPackHeader::kSize);
    h.Write(frame.data());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    StepClock clock;
    kal::TVideoCache cache(clock);
    cache.SetMaxCacheTick(input.ConsumeIntegralInRange<std::uint32_t>(0, 3000));
    cache.SetOnFrame(CheckPicture);
    cache.Start();
    kal::TVideoSplitPackage split;
    std::uint32_t tick = 50000;
    std::uint32_t number = 0;
    for (int records = 0; records < 64 && input.remaining_bytes() > 0; ++records) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0: {  // a datagram exactly as it came
                const auto chunk =
                    input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 1100));
                cache.Add(chunk.data(), chunk.size());
                break;
            }
            case 1: {  // a frame cut as the sender cuts it, some chunks lost or reordered
                number += input.ConsumeIntegralInRange<std::uint32_t>(0, 2);
                if (input.ConsumeBool()) number = input.ConsumeIntegral<std::uint32_t>();
                const auto frame = Frame(input, number++);
                bool more = true;
                for (std::size_t i = 0; more; ++i) {
                    std::size_t len = 0;
                    const std::uint8_t* chunk = nullptr;
                    if (!split.Split(frame.data(), frame.size(), more, len, chunk, i)) break;
                    std::vector<std::uint8_t> copy(chunk, chunk + len);
                    tick += input.ConsumeIntegralInRange<std::uint32_t>(0, 40);
                    kal::video_header::Put32(copy.data() + kal::video_header::kTick, tick);
                    if (input.ConsumeIntegralInRange(0, 9) != 0) cache.Add(copy.data(), len);
                }
                break;
            }
            case 2: {  // the own stream, decoded at once
                const auto frame = Frame(input, number++);
                cache.AddLocal(frame.data(), frame.size());
                break;
            }
            default:  // time passes, the playout runs
                for (int steps = input.ConsumeIntegralInRange(1, 400); steps > 0; --steps) {
                    clock.now += input.ConsumeIntegralInRange<std::uint32_t>(0, 30);
                    cache.Step();
                }
                break;
        }
    }
    // Whatever is left plays out.
    for (int steps = 0; steps < 200 && cache.Queued() > 0; ++steps) {
        clock.now += 100;
        cache.Step();
    }
    cache.Stop();
    return 0;
}
