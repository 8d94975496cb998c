#pragma once

#include <chrono>
#include <cstdint>

#include "platform/base/Keys.h"
#include "tests/peers/MediaRelay.h"

namespace kal::test {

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

}  // namespace kal::test
