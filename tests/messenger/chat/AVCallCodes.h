#pragma once

#include <cstdint>

namespace kal::test {

// The server requests of a call, as the tests find them among what the server received: the
// relay taken and given back, and the offer, answer, cancel and end sent through the server.
inline constexpr std::uint32_t kGetRelay = 19050, kReleaseRelay = 19055;
inline constexpr std::uint32_t kAudioRequest = 50007, kVideoRequest = 50011, kCancel = 50012,
                               kResponse = 50013, kStop = 50014;

}  // namespace kal::test
