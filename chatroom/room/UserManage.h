#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "chatroom/room/RoomRecords.h"
#include "platform/base/IntervalTimer.h"

namespace kal::room {

// A tree that shows (part of) the member list. It holds pointers to the list's records and
// never owns them.
class TUserListView {
public:
    virtual ~TUserListView() = default;
    // Offers a member (id 0 is never shown); the view decides whether it shows him.
    virtual void AddNode(TUserInfo_Chat* user) = 0;
    // Asks again about a member it shows (removing him when he no longer belongs), or offers him.
    virtual void AddOrCheck(TUserInfo_Chat* user) = 0;
    virtual void RemoveNode(std::uint32_t userId) = 0;
    virtual void Clear() = 0;
    virtual bool HasNode(const TUserInfo_Chat& user) const = 0;
    virtual void Repaint() = 0;
    // The changes between these two calls come together (one packet's members): a view may tell
    // its widgets of them once, at the end.
    virtual void BeginBatch() {}
    virtual void EndBatch() {}
};

// The room's member list: one record per member, in arrival order, owned here; the trees
// registered with it are told of every change.
class TUserManage {
public:
    static constexpr std::uint32_t kMicTimerInterval = 1000;

    TUserManage() = default;
    TUserManage(const TUserManage&) = delete;
    TUserManage& operator=(const TUserManage&) = delete;

    // While it lives, the views take the list's changes as one batch.
    class Batch {
    public:
        explicit Batch(TUserManage& list);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        std::vector<TUserListView*> views_;
    };

    // False when the view is registered already.
    bool RegisterView(TUserListView* view);
    // Stores a copy and offers it to every view; nothing (and no change) when the id is listed.
    TUserInfo_Chat* Add(const TUserInfo_Chat& user);
    // The same with a record handed over.
    TUserInfo_Chat* Add(std::unique_ptr<TUserInfo_Chat> user);
    // Stores another copy, owned by the list, and offers it only to the second view (the
    // manager tree); the member list itself does not change.
    TUserInfo_Chat* AddToSecondView(const TUserInfo_Chat& user);
    // Takes the member out of every view and the list; false when he is not listed.
    bool Remove(std::uint32_t userId);
    // The member's record; id 0 not listed creates the pseudo-member 大家 first.
    TUserInfo_Chat* Find(std::uint32_t userId);
    const TUserInfo_Chat* Find(std::uint32_t userId) const;
    bool Exists(std::uint32_t userId) const { return index_.contains(userId); }
    std::size_t Count() const { return records_.size(); }
    // The record at an index of the arrival order; nothing outside 0 to Count - 1.
    TUserInfo_Chat* Get(std::size_t index);
    std::uint8_t GetMicType(std::uint32_t userId) const;
    // Listed, level 16 and no role.
    bool IsVisitorWithoutRole(std::uint32_t userId) const;
    // Asks every view again about every member, as one batch: for what changes what a view
    // shows (the search text, the viewer's rights).
    void RefreshViews();
    // Asks every view again about one listed member, after his record changed.
    void RefreshMember(std::uint32_t userId);
    void RepaintViews();
    void Clear();

    // The microphone timer: every 1000 ms it adds 1000 to the time used of every member on the
    // public microphone and repaints the views. Driven by the room's pump clock.
    void StartMicTimer(std::uint32_t now) { micTimer_.Start(now); }
    void StopMicTimer() { micTimer_.Stop(); }
    bool MicTimerRunning() const { return micTimer_.Enabled(); }
    void OnTimer(std::uint32_t now);

private:
    std::vector<std::unique_ptr<TUserInfo_Chat>> records_;
    std::unordered_map<std::uint32_t, TUserInfo_Chat*> index_;
    std::vector<std::unique_ptr<TUserInfo_Chat>> secondViewCopies_;
    std::vector<TUserListView*> views_;
    IntervalTimer micTimer_{kMicTimerInterval};
};

}  // namespace kal::room
