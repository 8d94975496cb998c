#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "messenger/core/Crowd.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserManage.h"
#include "messenger/core/UserRecord.h"
#include "messenger/core/UserStore.h"

// The server's answers that fill the contact stores: the friend groups (10027), the friend
// list (10032) and one crowd of the own crowd list (11082). Each body is read at its offsets
// from the start of the packet, and every count is cut to the entries the packet really
// holds, so a short or lying packet yields fewer entries, never a read past its end.
namespace kal {

struct ContactAnswerLayout {
    static constexpr std::size_t kCountOffset = 22;  // u32, 10027 and 10032
    static constexpr std::size_t kEntriesOffset = 26;
    static constexpr std::size_t kCrowdRecordOffset = 22;  // 11082
};

// The group entries of a 10027, or nothing when the packet is too short for its count.
std::optional<std::vector<TGroupEntry>> ParseFriendGroupsAnswer(
    std::span<const std::uint8_t> packet);
// The network user records of a 10032 (one every 110 bytes), or nothing when the packet is
// too short for its count.
std::optional<std::vector<TNetUserRecord>> ParseFriendListAnswer(
    std::span<const std::uint8_t> packet);
// The crowd record of an 11082, or nothing when the packet cannot hold one.
std::optional<TCrowdRecord> ParseCrowdAnswer(std::span<const std::uint8_t> packet);

// 10027: the friend groups are cleared and refilled in packet order, under the user store's lock.
// False (and the groups untouched) for a packet too short to read. The caller then rebuilds the
// group nodes and asks for the friend list (10031).
bool ApplyFriendGroupsAnswer(std::span<const std::uint8_t> packet, TUserStore& store);

// 10032: for each record, under the user store's lock taken and released per record, the user store
// adds or refreshes the user and a user not yet in the friend list joins it. False for a packet too
// short to read. The caller then rebuilds the group and friend nodes.
bool ApplyFriendListAnswer(std::span<const std::uint8_t> packet, TUserStore& store);

// 11082: the crowd goes into the crowd store (one of the same id already held stays
// unchanged). The crowd store's Add result, or nothing for a packet too short to read.
// The member lookups take the user store's lock.
std::optional<int> ApplyCrowdAnswer(std::span<const std::uint8_t> packet, TCrowdManage& crowds);

// The crowd store's member lookup: the user store's record of the id, a blank one made for
// an unknown id, each lookup under the user store's lock.
TCrowd::GetUserEvent MakeUserLookup(TUserStore& store);

}  // namespace kal
