#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/UserRecord.h"

namespace kal {

// The friend list: pointers to user records of the user store, in the order added, keyed by
// the decimal text of the user id. It never owns a record, so whatever the store changes
// shows here, and removing or clearing leaves the records in the store.
class TUserFriendManage {
public:
    TUserFriendManage() = default;
    TUserFriendManage(const TUserFriendManage&) = delete;
    TUserFriendManage& operator=(const TUserFriendManage&) = delete;

    // False (and nothing changes) when a listed record has the same UserID, or for no record.
    bool Add(TUserRecord* record);
    // False when no friend is listed under that key.
    bool Remove(std::string_view userIdText);
    bool Remove(std::uint32_t userId) { return Remove(std::to_string(userId)); }
    TUserRecord* Find(std::string_view userIdText) const;
    TUserRecord* Find(std::uint32_t userId) const { return Find(std::to_string(userId)); }
    // The record at a list index, or nullptr outside 0..Count()-1.
    TUserRecord* GetItem(int index) const;
    int LastIndex() const { return static_cast<int>(entries_.size()) - 1; }
    std::size_t Count() const { return entries_.size(); }
    // Listed friends of that group who are online or away.
    int OnlineCount(std::int32_t groupId) const;
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        std::string Key;
        TUserRecord* Record;
    };
    std::vector<Entry> entries_;
};

}  // namespace kal
