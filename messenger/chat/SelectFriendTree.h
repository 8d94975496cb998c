#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"

namespace kal {

// One friend of the picking tree: the node's text is the nickname followed by the id in
// brackets; the picture is the head's online (2 x head + 1) or offline (2 x head + 2) entry.
struct TSelectFriendNode {
    std::uint32_t UserID = 0;
    std::string Text;
    int ImageIndex = 0;
    bool Online = false;  // status 0: kept before the offline friends of its group
};

struct TSelectFriendGroup {
    TGroupEntry Group;
    std::vector<TSelectFriendNode> Friends;
};

// The groups and friends that the picking tree shows, in its order: every group with an id
// of -1 or above in list order, the group named "好友" moved to the front; under each, the
// friends of that group in friend-list order, those online (status 0) first. Strangers and
// the black list (ids below -1) are left out. Callers hold the user store's lock.
std::vector<TSelectFriendGroup> BuildSelectFriendTree(const TUserGroup& groups,
                                                      const TUserFriendManage& friends);

}  // namespace kal
