#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "messenger/core/ContactTreeModel.h"
#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserManage.h"
#include "messenger/core/UserRecord.h"

namespace kal {

// The user records, the friend list and the friend groups behind one lock, the store's own.
// The receive path, the heartbeat and the windows read them from different threads, so every
// access goes through here: lookups hand out copies, edits run inside the lock. Nothing is
// called back while the lock is held except the function given to Read or Edit, which must
// not take another of the program's locks nor reach a window. No code outside the store takes
// the lock by hand; the engine alone hands it to the user records' details walk (see
// TUserManage), which picks its next user under it.
class TUserStore {
public:
    // The lists need not be constructed yet: the store only keeps the references, so the
    // engine can build it first and give its lock to the user records.
    TUserStore(TUserManage& users, TUserFriendManage& friends, TUserGroup& groups)
        : users_(users), friends_(friends), groups_(groups) {}
    TUserStore(const TUserStore&) = delete;
    TUserStore& operator=(const TUserStore&) = delete;

    // A copy of the friend-list record of the id (strangers and blacklisted users included).
    std::optional<TUserRecord> FindFriend(std::uint32_t userId) const;
    // A copy of the stored record of the id, in the friend list or not (crowd members).
    std::optional<TUserRecord> FindUser(std::uint32_t userId) const;
    // The conversation window a click on the user opens; None also for ids that are not in the
    // friend list.
    ChatWindowKind WindowFor(std::uint32_t userId) const;

    // What AddStranger did: the friend-list record (stable, the store never frees one) and
    // whether the user is new to the friend list, and the group the record had then.
    struct Stranger {
        TUserRecord* Record = nullptr;
        bool Added = false;
        std::int32_t GroupID = kGroupStranger;
    };
    // Puts a user who is not in the friend list into it as a stranger (group -2), the lookup
    // and the insertion under one hold of the lock. A user the store already holds (a crowd
    // member) keeps its details and takes the nickname and the status of `details`; an unknown
    // user is stored as `details`. A user already in the friend list stays as it is.
    Stranger AddStranger(const TUserRecord& details);
    // The stranger of a chat request or of a message: only the id, the nickname (the id's
    // decimal text when empty), online (0) or offline (3), user class 1, every other field
    // zero.
    Stranger AddStranger(std::uint32_t userId, const std::string& nickname, bool online);

    // Runs fn(users, friends, groups) under the lock and returns what it returns: for readers
    // that walk the lists and for edits that change several records at once.
    template <class F>
    decltype(auto) Read(F&& fn) const {
        std::lock_guard guard(lock_);
        return fn(std::as_const(users_), std::as_const(friends_), std::as_const(groups_));
    }
    template <class F>
    decltype(auto) Edit(F&& fn) {
        std::lock_guard guard(lock_);
        return fn(users_, friends_, groups_);
    }

private:
    friend class TChatIMCore;  // hands the lock to the details walk of its user records

    TUserManage& users_;
    TUserFriendManage& friends_;
    TUserGroup& groups_;
    mutable std::mutex lock_;
};

// The stranger record of a chat request or a message (see AddStranger).
TUserRecord StrangerRecord(std::uint32_t userId, const std::string& nickname, bool online);

}  // namespace kal
