/*
 * Keeps user records in a vector searched linearly by id and walks through them on a timer. The
 * update paths look an id up through Find, which rests on IndexOf, and reach Append only when the
 * id is absent. The walk has to be armed with StartRefresh before RefreshTimer does anything;
 * after that a due tick passes at most one id to OnUser.
 */
#include "messenger/core/UserManage.h"

#include <optional>
#include <string>
#include <utility>

namespace kal {

TUserManage::TUserManage(const Clock& clock, std::mutex* userLock)
    : clock_(clock), userLock_(userLock) {}

TUserRecord* TUserManage::Append(TUserRecord record) {
    // Vector growth relocates only the owning pointers, so the returned address outlives later
    // appends.
    records_.push_back(std::make_unique<TUserRecord>(std::move(record)));
    return records_.back().get();
}

// Appends without looking for the id first: a second record of the same id would stay hidden,
// since lookups stop at the first match.
TUserRecord* TUserManage::AddBlank(std::uint32_t userId) {
    TUserRecord blank;
    blank.UserID = userId;
    blank.NickName = std::to_string(userId);
    blank.UserType = 1;
    blank.LoginState = kLoginStateLoggedOut;
    blank.Status = kStatusOffline;
    blank.LoginStatus = kStatusOffline;
    return Append(std::move(blank));
}

TUserRecord* TUserManage::AddOrUpdate(const TUserRecord& record) {
    if (TUserRecord* stored = Find(record.UserID)) {
        *stored = record;
        return stored;
    }
    return Append(record);
}

TUserRecord* TUserManage::AddOrUpdateNet(const TNetUserRecord& record) {
    if (TUserRecord* stored = Find(record.UserID)) {
        record.WidenInto(*stored);
        return stored;
    }
    return Append(record.Widen());
}

int TUserManage::IndexOf(std::uint32_t userId, TUserRecord** record) const {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i]->UserID != userId) continue;
        if (record) *record = records_[i].get();
        return static_cast<int>(i);
    }
    if (record) *record = nullptr;
    return -1;
}

TUserRecord* TUserManage::Find(std::uint32_t userId) const {
    TUserRecord* found = nullptr;
    IndexOf(userId, &found);
    return found;
}

TUserRecord* TUserManage::FindOrAdd(std::uint32_t userId) {
    if (TUserRecord* stored = Find(userId)) return stored;
    return AddBlank(userId);
}

TUserRecord* TUserManage::GetItem(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return nullptr;
    return records_[static_cast<std::size_t>(index)].get();
}

void TUserManage::StartRefresh() {
    if (refreshEnabled_) return;  // enabling a running timer does not restart its interval
    refreshEnabled_ = true;
    refreshDue_ = clock_.Now() + kRefreshInterval;
}

void TUserManage::RefreshTimer(std::uint32_t now) {
    if (!refreshEnabled_ || TickDiff(now, refreshDue_) < 0) return;
    // A late call fires once, as a timer whose ticks were held up would.
    refreshDue_ = now + kRefreshInterval;
    std::optional<std::uint32_t> userId;
    if (userLock_) {
        std::lock_guard<std::mutex> hold(*userLock_);
        // Only the id leaves the locked block, so OnUser runs with the lock free and may take it
        // itself.
        userId = NextRefreshUser();
    } else {
        userId = NextRefreshUser();
    }
    if (userId && OnUser) OnUser(*userId);
}

// With three records, successive due ticks yield indexes 0, 1 and 2, then nothing while the
// position returns to 0, so a full round takes four intervals, one hour.
std::optional<std::uint32_t> TUserManage::NextRefreshUser() {
    if (refreshPosition_ >= records_.size()) {
        refreshPosition_ = 0;
        return std::nullopt;
    }
    return records_[refreshPosition_++]->UserID;
}

}  // namespace kal
