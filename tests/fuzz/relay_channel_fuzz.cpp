// Feeds the media relay channel's receive path with hostile datagrams from the peer and from
// strangers, interleaved with sends, resend requests and scans on a moving clock: nothing may
// crash or read outside a datagram, a delivered payload is exactly the datagram's after its
// header on a channel of 1..32, the missing tables never hold more than their entries, one
// datagram opens no gap wider than the window, and a stranger changes nothing. Each input gets
// a new endpoint, so every finding replays alone.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "avengine/BufferUDP.h"

namespace {

class Clock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000000;
};

const std::uint32_t kPeerIP = htonl(INADDR_LOOPBACK);

// The peer: a loopback socket that nobody reads, so that what the endpoint sends (resends,
// requests) goes somewhere harmless.
std::uint16_t SinkPort() {
    static const std::uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }();
    return port;
}

// What a stranger's datagram could change: every channel's highest number, the missing
// count of the channel its bytes name (the whole tables are only walked at the end), the echo
// run.
struct State {
    std::uint32_t last[kal::kMediaChannels + 1]{};
    std::size_t missing = 0;
    int ringHits = 0;
    bool operator==(const State&) const = default;
};

State Snapshot(const kal::TBufferUDP& endpoint, std::uint8_t named) {
    State s;
    for (std::uint8_t c = 1; c <= kal::kMediaChannels; ++c) s.last[c] = endpoint.LastRecvSeq(c);
    s.missing = endpoint.MissingCount(named);
    s.ringHits = endpoint.RingHits();
    return s;
}

void CheckTables(const kal::TBufferUDP& endpoint) {
    for (std::uint8_t c = 1; c <= kal::kMediaChannels; ++c)
        if (endpoint.MissingCount(c) > kal::TBufferUDP::kMissingEntries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Clock clock;
    const std::uint16_t kPeerPort = SinkPort();
    kal::TBufferUDP endpoint(kal::TBufferUDP::kSlotCount, kal::TBufferUDP::kSlotSize, clock);
    endpoint.SetPeer(kPeerIP, kPeerPort);
    endpoint.SetActive(true);
    const std::uint8_t* datagram = nullptr;
    std::size_t datagramLen = 0;
    int raw = 0;
    endpoint.OnData = [&](std::uint8_t channel, const std::uint8_t* payload, std::size_t len) {
        if (channel < 1 || channel > kal::kMediaChannels) std::abort();
        if (payload != datagram + kal::kMediaHeaderSize) std::abort();
        if (len + kal::kMediaHeaderSize != datagramLen) std::abort();
    };
    endpoint.SetOnRecv([&](std::uint32_t, std::uint16_t, const std::uint8_t* buf, std::size_t len) {
        if (buf != datagram || len != datagramLen) std::abort();
        ++raw;
    });

    auto receive = [&](const std::vector<std::uint8_t>& bytes, bool fromPeer) {
        datagram = bytes.data();
        datagramLen = bytes.size();
        const std::uint8_t named = bytes.size() > 10 ? bytes[10] : bytes.size() > 8 ? bytes[8] : 0;
        if (fromPeer) {
            // One datagram opens at most the gap that the window allows.
            const std::size_t before = endpoint.MissingCount(named);
            endpoint.DoRecv(kPeerIP, kPeerPort, bytes.data(), bytes.size());
            if (endpoint.MissingCount(named) > before + kal::TBufferUDP::kWindow - 1) std::abort();
            return;
        }
        const State before = Snapshot(endpoint, named);
        const int rawBefore = raw;
        endpoint.DoRecv(kPeerIP, kPeerPort + 1, bytes.data(), bytes.size());
        if (!(before == Snapshot(endpoint, named)) || raw != rawBefore) std::abort();
    };

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0:  // any bytes
            case 1: {
                const bool fromPeer = input.ConsumeBool();
                receive(input.ConsumeBytes<std::uint8_t>(
                            input.ConsumeIntegralInRange<std::size_t>(0, 2100)),
                        fromPeer);
                break;
            }
            case 2: {  // a media datagram, possibly with a lying length
                const auto channel = input.ConsumeIntegral<std::uint8_t>();
                const auto seq = input.ConsumeIntegral<std::uint32_t>();
                const auto payload = input.ConsumeBytes<std::uint8_t>(
                    input.ConsumeIntegralInRange<std::size_t>(0, 1100));
                auto bytes = kal::MakeMediaDatagram(channel, seq, payload.data(), payload.size());
                if (input.ConsumeBool())
                    bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() + 4));
                receive(bytes, input.ConsumeIntegralInRange<int>(0, 7) != 0);
                break;
            }
            case 3: {  // a resend request
                const auto channel = input.ConsumeIntegral<std::uint8_t>();
                receive(kal::MakeNack(channel, input.ConsumeIntegral<std::uint32_t>()),
                        input.ConsumeIntegralInRange<int>(0, 7) != 0);
                break;
            }
            case 4: {  // the own sending fills the rings
                const auto channel = input.ConsumeIntegral<std::uint8_t>();
                const auto payload = input.ConsumeBytes<std::uint8_t>(
                    input.ConsumeIntegralInRange<std::size_t>(0, 2100));
                const bool sent = endpoint.SendData(channel, payload.data(), payload.size());
                if (sent && (channel < 1 || channel > kal::kMediaChannels ||
                             payload.size() > endpoint.MaxPayload()))
                    std::abort();
                break;
            }
            case 5:
                endpoint.SetNextSendSeq(input.ConsumeIntegral<std::uint8_t>(),
                                        input.ConsumeIntegral<std::uint32_t>());
                break;
            case 6:
                clock.now += input.ConsumeIntegralInRange<std::uint32_t>(0, 200000);
                endpoint.Step(clock.now);
                break;
        }
    }
    CheckTables(endpoint);
    return 0;
}
