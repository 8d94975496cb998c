#pragma once

#include <cstddef>
#include <cstdint>

#include "messenger/core/IMRequests.h"
#include "messenger/core/SessionAnswers.h"

namespace kal {

struct TUserRecord;

// 30090, the own user's invitation of a friend into a chat room; the server hands it to the
// friend with the same layout (read there by ParseRoomInvitation). Every byte not named is zero:
// +0 marker, +4 30090, +8 own public IPv4, +12 u16 own public port, +18 own user id,
// +22 short string[30] own nickname, +53 invited friend id, +57 room id.
namespace roominvite {
inline constexpr std::size_t kOffPublicAddress = 8;
inline constexpr std::size_t kOffPublicPort = 12;
inline constexpr std::size_t kOffInviterID = 18;
inline constexpr std::size_t kOffInviterName = 22;
inline constexpr std::size_t kOffFriendID = 53;
inline constexpr std::size_t kOffRoomID = 57;
}  // namespace roominvite

IMPacket BuildRoomInvitation(const TUserRecord& own, std::uint32_t friendId, std::uint32_t roomId);

}  // namespace kal
