#pragma once

#include <cstddef>

#include "messenger/core/UserStore.h"

namespace kal::test {

// How many records the friend list and the group list hold, read under the store's lock: the
// receive path fills them on its own thread while a test waits.
inline std::size_t FriendCount(const TUserStore& store) {
    return store.Read([](auto&, auto& friends, auto&) { return friends.Count(); });
}
inline std::size_t GroupCount(const TUserStore& store) {
    return store.Read([](auto&, auto&, auto& groups) { return groups.Count(); });
}

}  // namespace kal::test
