#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kal {

// Users whose one-to-one messages are unread, oldest first; kSystemSender stands for system
// messages. The tray blinks while the list is not empty. PendingLock is held around each call.
class TPendingSenders {
public:
    static constexpr std::uint32_t kSystemSender = 1000;

    // Appends the id when it is not listed yet; true when it was added.
    bool Add(std::uint32_t userId) {
        std::lock_guard guard(PendingLock);
        if (std::find(ids_.begin(), ids_.end(), userId) != ids_.end()) return false;
        ids_.push_back(userId);
        return true;
    }
    bool Remove(std::uint32_t userId) {
        std::lock_guard guard(PendingLock);
        return std::erase(ids_, userId) > 0;
    }
    bool Contains(std::uint32_t userId) const {
        std::lock_guard guard(PendingLock);
        return std::find(ids_.begin(), ids_.end(), userId) != ids_.end();
    }
    bool Empty() const {
        std::lock_guard guard(PendingLock);
        return ids_.empty();
    }
    std::vector<std::uint32_t> Snapshot() const {
        std::lock_guard guard(PendingLock);
        return ids_;
    }
    void Clear() {
        std::lock_guard guard(PendingLock);
        ids_.clear();
    }

private:
    mutable std::mutex PendingLock;
    std::vector<std::uint32_t> ids_;
};

}  // namespace kal
