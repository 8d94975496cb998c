#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messenger/core/UserRecord.h"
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

// Puts a user with just an id, a nickname and a group into the store and the friend list.
inline void AddListedUser(TUserStore& store, std::uint32_t id, std::int32_t group,
                          const std::string& nick) {
    TUserRecord r;
    r.UserID = id;
    r.NickName = nick;
    r.GroupID = group;
    store.Edit([&](auto& users, auto& friends, auto&) { friends.Add(users.AddOrUpdate(r)); });
}

}  // namespace kal::test
