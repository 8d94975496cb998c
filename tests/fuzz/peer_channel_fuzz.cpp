// Feeds the peer datagram channel's receive path with datagrams from the transfer server, the
// peer and strangers, interleaved with timer steps and sends: nothing may crash or read outside
// a datagram; a payload handed on is never longer than the datagram's tail or the 2048-byte
// area; a stranger changes nothing; the channel goes direct only to an address it punched on a
// negotiated host of the peer; everything it sends has a length of the wire table. Each input gets
// a new channel on a recording transport (no sockets), so every finding replays alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/PeerRecords.h"

namespace {

using kal::peer::PeerAddress;

constexpr std::uint32_t kOwnId = 100001, kPeerId = 100002;
constexpr PeerAddress kServer{0xC6336401, 7500};      // 198.51.100.1
constexpr PeerAddress kPeerLan{0xC0000214, 5000};     // 192.0.2.20
constexpr PeerAddress kPeerPublic{0xCB007105, 6000};  // 203.0.113.5
constexpr PeerAddress kStranger{0xCB007163, 6001};    // 203.0.113.99

void Require(bool ok) {
    if (!ok) std::abort();
}

class Clock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000000;
};

// Lengths the wire table allows for what a channel sends.
bool LengthOfTheTable(const std::vector<std::uint8_t>& d) {
    if (d.empty()) return false;
    const bool relayed = d.size() >= 6 && std::string(d.begin(), d.begin() + 5) == "kalvo";
    const std::uint8_t type = d[relayed ? 5 : 0];
    const std::size_t head = relayed ? 6 : 1;
    if (type == kal::peer::kKeepAlive) return !relayed && d.size() == 1;
    const std::size_t record = kal::peer::RecordSize(type);
    if (record == 0) return false;
    if (type == kal::peer::kSessionData) {
        if (d.size() < head + record + 1) return false;
        const std::uint32_t n = kal::peer::ReadU32(d.data() + head, kal::peer::kHeaderChunkLength);
        return d.size() == head + record + n + 1 && n <= kal::peer::kAreaSize;
    }
    return d.size() == head + record;
}

class Transport final : public kal::PeerTransport {
public:
    bool SendTo(std::uint32_t, std::uint16_t, const std::uint8_t* data, std::size_t size) override {
        Require(LengthOfTheTable({data, data + size}));
        return true;
    }
    std::uint16_t LocalPort() const override { return 40000; }
    std::uint32_t LocalAddressToward(std::uint32_t, std::uint16_t) const override {
        return 0xC000020A;
    }
};

struct State {
    int mode;
    std::string direct, lan, pub, localPublic;
    std::uint32_t directPort, lanPort, pubPort, localPublicPort;
    int events;
    bool operator==(const State&) const = default;
};

State Snapshot(const kal::TMySocket& c, int events) {
    return {
        c.Mode(),       c.DirectIP(),    c.PeerLanIP(),      c.PeerPublicIP(),    c.LocalPublicIP(),
        c.DirectPort(), c.PeerLanPort(), c.PeerPublicPort(), c.LocalPublicPort(), events};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Clock clock;
    auto transport = std::make_unique<Transport>();
    Transport* net = transport.get();
    kal::TMySocket channel(kOwnId, kPeerId, __builtin_bswap32(kServer.ip), kServer.port,
                           std::move(transport), clock);
    channel.ChunkSize = 1024;
    channel.Pause = [&](std::uint32_t ms) { clock.now += ms; };
    int events = 0;
    std::size_t tail = 0;  // bytes after the record of the datagram being handled
    const auto payloadEvent = [&](std::size_t length) {
        Require(length <= tail && length <= kal::peer::kAreaSize);
        ++events;
    };
    channel.OnFileData = [&](const std::uint8_t*) { ++events; };
    channel.OnFileRequest = [&](const std::uint8_t*) { ++events; };
    channel.OnSessionHeader = [&](const std::uint8_t*) { ++events; };
    channel.OnType9E = [&](const std::uint8_t*) { ++events; };
    channel.OnSessionData = [&](const std::uint8_t* header, const std::uint8_t*) {
        payloadEvent(kal::peer::ReadU32(header, kal::peer::kHeaderChunkLength));
    };
    channel.OnTypeA7 = [&](const std::uint8_t* record, const std::uint8_t*) {
        payloadEvent(kal::peer::ReadU32(record, kal::peer::kA7PayloadLength));
    };
    channel.SetPeerLanIP(kal::peer::DottedText(kPeerLan.ip));
    channel.SetPeerLanPort(kPeerLan.port);
    channel.SetPeerPublicIP(kal::peer::DottedText(kPeerPublic.ip));
    channel.SetPeerPublicPort(kPeerPublic.port);
    if (in.ConsumeBool()) channel.Connect();

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
            case 0:
                clock.now += in.ConsumeIntegralInRange<std::uint32_t>(0, 40000);
                channel.Step();
                break;
            case 1: {
                const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
                const auto bytes = in.ConsumeBytes<std::uint8_t>(n);
                std::vector<std::uint8_t> header(56, 0);
                channel.SendSessionFrame(header.data(), bytes.data(), bytes.size());
                break;
            }
            default: {
                const int from = in.ConsumeIntegralInRange<int>(0, 3);
                const PeerAddress source = from == 0   ? kServer
                                           : from == 1 ? kPeerLan
                                           : from == 2 ? PeerAddress{kPeerPublic.ip, 31337}
                                                       : kStranger;
                const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 2100);
                auto bytes = in.ConsumeBytes<std::uint8_t>(n);
                // Often a datagram of a known type, so that the records are reached.
                if (!bytes.empty() && in.ConsumeBool()) {
                    static constexpr std::uint8_t kTypes[] = {0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x98,
                                                              0x99, 0x9E, 0xA7, 0xB7, 0xB8, 0xE9};
                    bytes[0] = kTypes[bytes[0] % sizeof kTypes];
                }
                const std::size_t record = bytes.empty() ? 0 : kal::peer::RecordSize(bytes[0]);
                tail = bytes.size() > record + 1 ? bytes.size() - record - 1 : 0;
                const State before = Snapshot(channel, events);
                net->OnReceive(source.ip, static_cast<std::uint16_t>(source.port), bytes.data(),
                               bytes.size());
                if (source == kStranger) Require(Snapshot(channel, events) == before);
                if (channel.Mode() == 0) {
                    const std::uint32_t ip = kal::peer::ParseDotted(channel.DirectIP());
                    Require(ip == kPeerLan.ip || ip == kPeerPublic.ip);
                }
                break;
            }
        }
    }
    return 0;
}
