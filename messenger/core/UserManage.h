#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "platform/base/Tick.h"

namespace kal {

// The user store: every user record the client meets lives here, in insertion order, from
// the moment it is added until the store is destroyed. The friend list, the crowds and the
// windows keep pointers into it, so a record never moves and is never removed; an update
// rewrites the record in place.
//
// The store takes no lock of its own: the engine reaches it through TUserStore, which holds
// its lock around each operation. The one operation the store starts by itself, the details
// walk, takes that lock (the engine hands it over at construction) while it picks the next
// user and releases it before OnUser sends anything.
class TUserManage {
public:
    static constexpr std::uint32_t kRefreshInterval = 900000;  // one details request per 15 min

    explicit TUserManage(const Clock& clock, std::mutex* userLock = nullptr);
    TUserManage(const TUserManage&) = delete;
    TUserManage& operator=(const TUserManage&) = delete;

    // Appends a blank record: the id, its decimal text as nickname, user class 1, not
    // logged in, offline, everything else empty.
    TUserRecord* AddBlank(std::uint32_t userId);
    // Overwrites the whole stored record of that id with a copy of `record`, or appends one.
    TUserRecord* AddOrUpdate(const TUserRecord& record);
    // Widens a friend-list record into the stored record of that id, or into a new one.
    TUserRecord* AddOrUpdateNet(const TNetUserRecord& record);

    TUserRecord* Find(std::uint32_t userId) const;
    // List index of the first record of that id, or -1; `record` (when given) gets the record
    // or nullptr.
    int IndexOf(std::uint32_t userId, TUserRecord** record = nullptr) const;
    TUserRecord* FindOrAdd(std::uint32_t userId);

    std::size_t Count() const { return records_.size(); }
    // The record at a list index, or nullptr outside 0..Count()-1.
    TUserRecord* GetItem(int index) const;

    // Starts the details walk (once, after a successful login). Its first request goes out
    // one interval after this call.
    void StartRefresh();
    bool RefreshEnabled() const { return refreshEnabled_; }
    // Called by the program's timer with the current tick. Once per interval it asks OnUser
    // for the next stored user; after the last one it rests one interval and starts over.
    void RefreshTimer(std::uint32_t now);
    // The walk's position: the list index of the next user to ask for.
    std::size_t RefreshPosition() const { return refreshPosition_; }

    // Sends the details request 10061 for one user (bound by the main window).
    std::function<void(std::uint32_t userId)> OnUser;

private:
    TUserRecord* Append(TUserRecord record);
    // The id to ask for on this tick; none when the walk rests (an empty list or its end).
    std::optional<std::uint32_t> NextRefreshUser();

    const Clock& clock_;
    std::mutex* userLock_;
    std::vector<std::unique_ptr<TUserRecord>> records_;
    bool refreshEnabled_ = false;
    std::uint32_t refreshDue_ = 0;
    std::size_t refreshPosition_ = 0;
};

}  // namespace kal
