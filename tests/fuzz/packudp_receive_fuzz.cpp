// Feeds the acknowledged channel's receive path with datagrams from up to four peers: whatever
// arrives, nothing may crash, leak or be delivered with a length it does not have.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/Tick.h"

namespace {

class StepClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    StepClock clock;
    kal::TPackUdp channel(kal::TPackUdp::kMessengerSends, clock);
    channel.OnRecv = [](kal::TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                        std::size_t len) {
        // Touch every delivered byte so that the sanitizers see a bad length.
        volatile std::uint8_t sum = 0;
        for (std::size_t i = 0; i < len; ++i) sum = sum + buf[i];
        if (len > kal::packudp::kMaxMessage) std::abort();
    };
    while (input.remaining_bytes() > 0) {
        const auto peer = input.ConsumeIntegralInRange<std::uint8_t>(0, 3);
        clock.now += input.ConsumeIntegralInRange<std::uint32_t>(0, 400000);
        const auto datagram =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 2048));
        // Most inputs should look like fragments, so give half of them the channel's header.
        std::vector<std::uint8_t> bytes;
        if (peer & 1) {
            const std::uint8_t header[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x03};
            bytes.assign(header, header + 6);
        }
        bytes.insert(bytes.end(), datagram.begin(), datagram.end());
        channel.Dispatch(0x0100007F, static_cast<std::uint16_t>(4000 + peer), bytes.data(),
                         bytes.size());
    }
    return 0;
}
