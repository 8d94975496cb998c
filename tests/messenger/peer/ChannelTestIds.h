#pragma once

#include <cstdint>

#include "messenger/peer/PeerRecords.h"

namespace kal::test {

// The two ends of the channel tests and their server, on the documentation address ranges.
inline constexpr std::uint32_t kOwnId = 100001;
inline constexpr std::uint32_t kPeerId = 100002;
inline constexpr std::uint32_t kOwnLan = 0xC000020A;  // 192.0.2.10
inline constexpr std::uint16_t kOwnPort = 40000;
inline constexpr peer::PeerAddress kServer{0xC6336401, 7500};      // 198.51.100.1
inline constexpr peer::PeerAddress kPeerLan{0xC0000214, 5000};     // 192.0.2.20
inline constexpr peer::PeerAddress kPeerPublic{0xCB007105, 6000};  // 203.0.113.5
inline constexpr peer::PeerAddress kOwnPublic{0xCB007106, 6100};   // 203.0.113.6
inline constexpr peer::PeerAddress kStranger{0xCB007163, 6000};    // 203.0.113.99

}  // namespace kal::test
