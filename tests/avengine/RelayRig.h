#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Keys.h"
#include "tests/peers/MediaRelay.h"

namespace kal::test {

// The user the clients register with the relay.
inline constexpr std::uint32_t kRelayUser = 10001;

// The scripted media relay in-process on free loopback ports, with the tests' installation
// keys (the registration texts are enciphered and checked with them) for as long as it lives.
// Knobs: loss, reordering, duplication, refusal, silence (MediaRelayKnobs).
class RelayRig {
public:
    explicit RelayRig(MediaRelayKnobs knobs = {}) : keys_(), relay_(knobs) {}

    MediaRelay& Relay() { return relay_; }
    MediaRelay* operator->() { return &relay_; }
    std::uint32_t Ip() const { return relay_.Ip(); }
    std::uint16_t ControlPort() const { return relay_.ControlPort(); }
    std::uint16_t MediaPort() const { return relay_.MediaPort(); }
    std::uint32_t VideoSingle() const { return relay_.Knobs().videoSingle; }

private:
    struct TestKeys {
        TestKeys() { Keys::SetFile(KAL_TEST_KEYS); }
        ~TestKeys() { Keys::SetFile({}); }
    };
    TestKeys keys_;
    MediaRelay relay_;
};

// The relay's answers as a test scripts or forges them: the sender's (3001: status, user) and
// the receiver's (1502: the media address in network order and its port).
inline std::vector<std::uint8_t> SenderAnswer(std::uint8_t status, std::uint32_t user,
                                              std::size_t size = 13) {
    return ByteWriter(size).U32(kSenderAnswer).U8(status).U32(user).Take();
}
inline std::vector<std::uint8_t> ReceiverAnswer(std::uint32_t mediaIP, std::uint16_t mediaPort,
                                                std::size_t size = 218) {
    std::vector<std::uint8_t> b =
        ByteWriter(size).U32(kReceiverAnswer).At(16).U16(mediaPort).Take();
    std::memcpy(b.data() + 12, &mediaIP, 4);
    return b;
}

// The media datagrams the relay took on `channel`.
inline int MediaOn(RelayRig& relay, std::uint8_t channel) {
    int n = 0;
    for (const auto& a : relay->ArrivalsOf(0xF1234567))
        if (a.bytes.size() > 10 && a.bytes[10] == channel) ++n;
    return n;
}

}  // namespace kal::test
