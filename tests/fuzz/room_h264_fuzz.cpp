// Feeds video chunks, as a microphone panel's relay receiver hands them over, through
// reassembly into the room's H.264 decompressor. Whatever arrives, nothing may crash, read past
// a chunk or hand the panel a picture whose length or size disagrees with its header. Chunks
// come raw, cut from frames with a well-formed header around fuzzed data, or cut from real
// coded frames with fuzzed bytes written into them (and headers that may lie about their size),
// so that the decoder's deeper paths are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "avengine/VideoPackage.h"
#include "chatroom/media/VideoCompress.h"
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
    std::vector<std::uint8_t> frame;  // header + H.264 data, as the compressor hands it over
};

// A few real frames of each of two sizes, coded once for the whole run: key frames with their
// parameter sets and the delta frames after them.
const std::vector<CodedFrame>& RealFrames() {
    static const std::vector<CodedFrame> frames = [] {
        std::vector<CodedFrame> out;
        for (auto [w, h] : {std::pair{160, 120}, std::pair{176, 144}}) {
            StepClock clock;
            kal::room::TVideoCompress compress(clock);
            compress.KeyInterval = 3;
            compress.Start();
            for (std::uint32_t n = 0; n < 4; ++n) {
                kal::TVideoPackHeader raw;
                raw.Width = static_cast<std::uint32_t>(w);
                raw.Height = static_cast<std::uint32_t>(h);
                raw.FrameLen = static_cast<std::uint32_t>(kal::BgrFrameBytes(w, h));
                std::vector<std::uint8_t> frame(kal::TVideoPackHeader::kSize);
                raw.Write(frame.data());
                const auto picture = kal::PatternFrame(n, w, h);
                frame.insert(frame.end(), picture.begin(), picture.end());
                clock.now += 1000;
                std::size_t len = 0;
                const std::uint8_t* coded = nullptr;
                if (compress.Compress(frame.data(), frame.size(), len, coded) != 0) std::abort();
                out.push_back({{coded, coded + len}});
            }
        }
        return out;
    }();
    return frames;
}

// The picture handed to the panel must be exactly its header plus the header's picture.
void CheckPicture(const std::uint8_t* data, std::size_t size) {
    if (size < kal::TVideoPackHeader::kSize) std::abort();
    const auto h = kal::TVideoPackHeader::Read(data);
    if (h.Width < 1 || h.Width > 640 || h.Height < 1 || h.Height > 480) std::abort();
    if (h.FrameLen != kal::BgrFrameBytes(static_cast<int>(h.Width), static_cast<int>(h.Height)))
        std::abort();
    if (size != kal::TVideoPackHeader::kSize + h.FrameLen) std::abort();
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum = sum + data[i];
}

std::vector<std::uint8_t> Frame(FuzzedDataProvider& input, std::uint32_t number) {
    std::vector<std::uint8_t> frame;
    if (input.ConsumeBool()) {
        const auto& real =
            RealFrames()[input.ConsumeIntegralInRange<std::size_t>(0, RealFrames().size() - 1)];
        frame = real.frame;
        for (int edits = input.ConsumeIntegralInRange(0, 8); edits > 0; --edits) {
            const auto at = input.ConsumeIntegralInRange<std::size_t>(kal::TVideoPackHeader::kSize,
                                                                      frame.size() - 1);
            frame[at] = input.ConsumeIntegral<std::uint8_t>();
        }
        auto h = kal::TVideoPackHeader::Read(frame.data());
        if (input.ConsumeBool()) {  // a header that lies about the picture's size
            h.Width = input.ConsumeIntegralInRange<std::uint32_t>(0, 720);
            h.Height = input.ConsumeIntegralInRange<std::uint32_t>(0, 576);
        }
        h.FrameNo = number;
        h.Write(frame.data());
        return frame;
    }
    kal::TVideoPackHeader h;
    h.FrameNo = number;
    h.Width = input.ConsumeIntegralInRange<std::uint32_t>(0, 700);
    h.Height = input.ConsumeIntegralInRange<std::uint32_t>(0, 500);
    h.Flags = input.ConsumeIntegral<std::uint8_t>();
    const auto payload = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 5000));
    h.FrameLen = static_cast<std::uint32_t>(payload.size());
    frame.resize(kal::TVideoPackHeader::kSize);
    h.Write(frame.data());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    kal::TVideoCombinPackage combine;
    kal::room::TVideoDecompress decompress;
    decompress.Open();
    kal::TVideoSplitPackage split;
    auto deliver = [&](const std::uint8_t* chunk, std::size_t len) {
        std::size_t frameLen = 0;
        const std::uint8_t* frame = nullptr;
        if (!combine.Combine(chunk, len, frameLen, frame)) return;
        std::size_t outLen = 0;
        const std::uint8_t* picture = nullptr;
        if (decompress.Decode(frame, frameLen, outLen, picture)) CheckPicture(picture, outLen);
    };
    std::uint32_t number = 0;
    for (int records = 0; records < 48 && input.remaining_bytes() > 0; ++records) {
        switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0: {  // a datagram exactly as it came
                const auto chunk =
                    input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 1100));
                deliver(chunk.data(), chunk.size());
                break;
            }
            case 1: {  // a frame cut as the sender cuts it, some chunks lost
                number += input.ConsumeIntegralInRange<std::uint32_t>(0, 2);
                const auto frame = Frame(input, number++);
                bool more = true;
                for (std::size_t i = 0; more; ++i) {
                    std::size_t len = 0;
                    const std::uint8_t* chunk = nullptr;
                    if (!split.Split(frame.data(), frame.size(), more, len, chunk, i)) break;
                    std::vector<std::uint8_t> copy(chunk, chunk + len);
                    if (input.ConsumeIntegralInRange(0, 9) != 0) deliver(copy.data(), len);
                }
                break;
            }
            default:  // the stream restarts
                decompress.Close();
                combine.Reset();
                decompress.Open();
                break;
        }
    }
    decompress.Close();
    return 0;
}
