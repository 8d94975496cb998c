/*
 * Looks up and adds users under the store's mutex. Lookups return copies or a window kind, which
 * stay usable after the lock is gone, while AddStranger returns a pointer into the shared records.
 * Its nickname overload builds a record with StrangerRecord and passes it on.
 */
#include "messenger/core/UserStore.h"

#include <utility>

namespace kal {

TUserRecord StrangerRecord(std::uint32_t userId, const std::string& nickname, bool online) {
    TUserRecord r;
    r.UserID = userId;
    r.NickName = nickname.empty() ? std::to_string(userId) : nickname;
    r.GroupID = kGroupStranger;
    r.Status = online ? kStatusOnline : kStatusOffline;
    r.LoginStatus = r.Status;
    r.LoginState = 0;
    r.CoinBalance = 0;
    r.HeadID = 0;
    r.UserType = 1;
    return r;
}

std::optional<TUserRecord> TUserStore::FindFriend(std::uint32_t userId) const {
    std::lock_guard guard(lock_);
    const TUserRecord* f = friends_.Find(userId);
    if (!f) return std::nullopt;
    // The copy is finished before the guard is released, so an edit made through the store cannot
    // change it halfway.
    return *f;
}

std::optional<TUserRecord> TUserStore::FindUser(std::uint32_t userId) const {
    std::lock_guard guard(lock_);
    const TUserRecord* u = users_.Find(userId);
    if (!u) return std::nullopt;
    return *u;
}

ChatWindowKind TUserStore::WindowFor(std::uint32_t userId) const {
    std::lock_guard guard(lock_);
    const TUserRecord* f = friends_.Find(userId);
    return f ? ChatWindowFor(f->GroupID) : ChatWindowKind::None;
}

TUserStore::Stranger TUserStore::AddStranger(const TUserRecord& details) {
    std::lock_guard guard(lock_);
    // A listed user comes back with the present group, so a blacklisted one reports -3.
    if (TUserRecord* f = friends_.Find(details.UserID)) return {f, false, f->GroupID};
    TUserRecord* record = users_.Find(details.UserID);
    if (record) {
        record->NickName = details.NickName;
        record->Status = details.Status;
    } else {
        record = users_.AddOrUpdate(details);
    }
    // Set for both branches, since the stored record or the details may carry another group.
    record->GroupID = kGroupStranger;
    friends_.Add(record);
    return {record, true, kGroupStranger};
}

TUserStore::Stranger TUserStore::AddStranger(std::uint32_t userId, const std::string& nickname,
                                             bool online) {
    // Takes no lock here: the mutex is not recursive and the called overload locks it.
    return AddStranger(StrangerRecord(userId, nickname, online));
}

}  // namespace kal
