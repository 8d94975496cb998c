#include "chatroom/room/AutoGiveGift.h"

#include <algorithm>

namespace kal::room {

TAutoGiveGift::TAutoGiveGift(const Clock& clock) : clock_(clock) {}

std::uint64_t TAutoGiveGift::Now() {
    const std::uint32_t raw = clock_.Now();
    if (!started_) {
        started_ = true;
        now_ = raw;
    } else {
        // The unsigned difference is right across the wrap; the clock never goes back.
        now_ += static_cast<std::uint32_t>(raw - lastRaw_);
    }
    lastRaw_ = raw;
    return now_;
}

void TAutoGiveGift::Add(std::uint32_t userId) {
    if (Has(userId)) return;
    const std::uint64_t now = Now();
    entries_.push_back({userId, now, now});
}

void TAutoGiveGift::Remove(std::uint32_t userId) {
    std::erase_if(entries_, [userId](const Entry& e) { return e.UserID == userId; });
}

void TAutoGiveGift::Clear() { entries_.clear(); }

bool TAutoGiveGift::Has(std::uint32_t userId) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [userId](const Entry& e) { return e.UserID == userId; });
}

void TAutoGiveGift::Tick() {
    const std::uint64_t now = Now();
    // A handler may add or remove entries (a gift that fails closes the paid view): walk a
    // copy of the ids and look each one up again.
    std::vector<std::uint32_t> ids;
    ids.reserve(entries_.size());
    for (const Entry& e : entries_) ids.push_back(e.UserID);
    for (const std::uint32_t id : ids) {
        auto at = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.UserID == id; });
        if (at == entries_.end() || now - at->StartTick < kFirstGiftMs) continue;
        const bool firstDue = at->LastTick <= at->StartTick;
        if (!firstDue && now - at->LastTick < kIntervalMs) continue;
        at->LastTick = now;
        if (OnAutoGive) OnAutoGive(id, kGiftID, kCount);
    }
}

}  // namespace kal::room
