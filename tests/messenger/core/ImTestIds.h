#pragma once

#include <cstdint>

namespace kal::test {

// The users the engine's tests talk about: the own account, a friend, a stranger and one on the
// blacklist; and, where a chat partner outside the list is meant, a partner and another user.
inline constexpr std::uint32_t kOwn = 10001, kFriend = 10002, kStranger = 10003, kBlack = 10004;
inline constexpr std::uint32_t kPartner = 20002, kOther = 30003;

// The server's address (127.0.0.1) as the engine keeps it, in network order.
inline constexpr std::uint32_t kServer = 0x0100007F;

}  // namespace kal::test
