#include "messenger/core/UserFriendManage.h"

#include <algorithm>

namespace kal {

bool TUserFriendManage::Add(TUserRecord* record) {
    if (!record) return false;
    const bool listed = std::any_of(entries_.begin(), entries_.end(), [record](const Entry& e) {
        return e.Record->UserID == record->UserID;
    });
    if (listed) return false;
    entries_.push_back({std::to_string(record->UserID), record});
    return true;
}

bool TUserFriendManage::Remove(std::string_view userIdText) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [userIdText](const Entry& e) { return e.Key == userIdText; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

TUserRecord* TUserFriendManage::Find(std::string_view userIdText) const {
    for (const auto& e : entries_) {
        if (e.Key == userIdText) return e.Record;
    }
    return nullptr;
}

TUserRecord* TUserFriendManage::GetItem(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].Record;
}

int TUserFriendManage::OnlineCount(std::int32_t groupId) const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [groupId](const Entry& e) {
            return e.Record->GroupID == groupId &&
                   (e.Record->Status == kStatusOnline || e.Record->Status == kStatusAway);
        }));
}

}  // namespace kal
