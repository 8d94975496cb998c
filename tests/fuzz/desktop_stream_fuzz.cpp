// Feeds the desktop stream's chunk handler (viewer) and resend handler (sharer) with hostile
// headers and payloads: other senders, bad counts, indexes, lengths, totals and sizes, mixed
// with well-formed chunks and clock steps. Nothing may write outside a buffer; a frame handed
// on is exactly as long as its header said and comes once per frame number; every resend
// request asks for a chunk of the frame it names, and every answer is a chunk of the saved
// frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "messenger/peer/DesktopStream.h"

namespace {

using kal::desktop::FrameHeader;

constexpr std::uint32_t kSharer = 31337;

void Require(bool ok) {
    if (!ok) std::abort();
}

class SteppedClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    SteppedClock clock;
    kal::desktop::TSavedFrame saved;
    std::vector<std::uint8_t> savedBytes(in.ConsumeIntegralInRange<std::size_t>(1, 5000));
    for (auto& b : savedBytes) b = in.ConsumeIntegral<std::uint8_t>();
    saved.Save(savedBytes.data(), savedBytes.size(), 7);
    std::set<std::uint32_t> handedOn;
    kal::desktop::TFrameAssembler viewer(kSharer, clock, [&](const std::uint8_t* h) {
        const auto r = FrameHeader::Parse(h);
        Require(r.firstId == kSharer && r.length == 0 && r.index >= 1 && r.index <= r.count);
        return true;
    });
    viewer.OnFrame = [&](const kal::desktop::TFrameAssembler::Frame& f) {
        Require(f.length >= 1 && f.length <= kal::desktop::kMaxFrameBytes);
        Require(handedOn.insert(f.number).second);
        volatile std::uint8_t sum = 0;
        for (std::size_t i = 0; i < f.length; ++i) sum += f.data[i];
    };
    viewer.OnCaption = [](const std::string& caption) { Require(!caption.empty()); };
    while (in.remaining_bytes() > 0) {
        std::array<std::uint8_t, FrameHeader::kSize> header{};
        FrameHeader h;
        h.firstId = in.ConsumeBool() ? 0 : in.ConsumeIntegral<std::uint32_t>();
        h.secondId = in.ConsumeBool() ? kSharer : in.ConsumeIntegral<std::uint32_t>();
        h.count = in.ConsumeIntegralInRange<std::uint32_t>(0, 1100);
        h.index = in.ConsumeIntegralInRange<std::uint32_t>(0, 1100);
        h.length = in.ConsumeIntegralInRange<std::uint32_t>(0, 2048);
        h.total = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 6000)
                                   : in.ConsumeIntegral<std::uint32_t>();
        h.width = in.ConsumeIntegralInRange<std::uint32_t>(0, 9000);
        h.height = in.ConsumeIntegralInRange<std::uint32_t>(0, 9000);
        // Mostly the numbers of a running stream; now and then any number at all.
        h.frame = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 12)
                                   : in.ConsumeIntegral<std::uint32_t>();
        header = h.Pack();
        // The channel hands on a payload of the header's chunk length, in its 2048-byte area.
        std::vector<std::uint8_t> payload(2048);
        const auto bytes = in.ConsumeBytes<std::uint8_t>(h.length);
        std::copy(bytes.begin(), bytes.end(), payload.begin());
        clock.now += in.ConsumeIntegralInRange<std::uint32_t>(0, 300);
        if (in.ConsumeBool()) {
            viewer.HandleFrameChunk(header.data(), payload.data());
        } else {
            saved.HandleResendRequest(
                header.data(), kSharer, [&](const std::uint8_t* a, const std::uint8_t* chunk) {
                    const auto answer = FrameHeader::Parse(a);
                    Require(answer.secondId == kSharer && answer.frame == 7);
                    Require(answer.total == savedBytes.size());
                    const std::size_t offset = (answer.index - 1) * std::size_t{1024};
                    Require(answer.length >= 1 && offset + answer.length <= savedBytes.size());
                    Require(std::memcmp(chunk, savedBytes.data() + offset, answer.length) == 0);
                    return true;
                });
        }
    }
    return 0;
}
