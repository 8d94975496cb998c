// Feeds arbitrary audio packets, as a watched stream's relay receiver hands them over, to the
// audio receiver: its jitter buffer and the Opus decoder behind it. Nothing may be read past a
// packet, a decoded chunk must fit its buffer, and what plays must be a well-formed packet.
//
// Input: records of [op u8][length u8][length bytes]. op 0: the bytes as a raw packet; op 1: a
// well-formed packet whose tick is the first four bytes and whose data is the rest (so that the
// decoder sees arbitrary Opus data); op 2: the clock moves 10 ms times the first byte and the
// playout runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "avengine/AudioPackHeader.h"
#include "avengine/AudioRecv.h"
#include "platform/base/Tick.h"

namespace {

class FuzzClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now_; }
    void Advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t now_ = 0xFFFFF000;  // near the wrap
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzClock clock;
    kal::TkalAudioRecv recv({}, clock);
    std::size_t queued = 0;
    std::size_t played = 0;
    recv.OnAudioOut = [&](const std::uint8_t* pcm, std::size_t bytes, int) {
        if (!pcm || bytes == 0 || bytes % 2 || bytes > 64 * 1024) std::abort();
        ++played;
    };
    recv.Start(1, "fuzz", false, 0, 0);

    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const std::uint8_t op = data[pos] % 3;
        const std::size_t len = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        const std::uint8_t* bytes = data + pos + 2;
        pos += 2 + len;
        if (op == 0) {
            std::vector<std::uint8_t> packet(bytes, bytes + len);  // exactly its length
            if (recv.Add(packet.data(), packet.size()) >= 0) ++queued;
        } else if (op == 1 && len >= 4) {
            const std::uint32_t tick = bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                       static_cast<std::uint32_t>(bytes[3]) << 24;
            const auto packet = kal::TAudioPackHeader::Packet(static_cast<std::uint32_t>(queued),
                                                              tick, {bytes + 4, len - 4});
            if (recv.Add(packet.data(), packet.size()) >= 0) ++queued;
        } else if (op == 2 && len >= 1) {
            for (int i = 0; i < bytes[0]; ++i) {
                clock.Advance(10);
                recv.Step();
            }
        }
    }
    if (played > queued) std::abort();
    recv.Stop();
    return 0;
}
