#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/Tick.h"

namespace kal::room {

// Keeps paying the owners of the paid private microphones that the own user watches: for each
// entry a gift event 15 s after it was added, then every 60 s. The room's pump calls Tick on
// every pass; nothing here has a timer or thread of its own.
class TAutoGiveGift {
public:
    static constexpr std::uint64_t kFirstGiftMs = 15000;
    static constexpr std::uint64_t kIntervalMs = 60000;
    static constexpr std::int32_t kGiftID = 101;
    static constexpr std::int32_t kCount = 10;

    // (user id, gift id, count)
    using AutoGiveEvent = std::function<void(std::uint32_t, std::int32_t, std::int32_t)>;

    explicit TAutoGiveGift(const Clock& clock);

    // A new entry starts now; a user who has one keeps it unchanged.
    void Add(std::uint32_t userId);
    // Nothing when the user has no entry.
    void Remove(std::uint32_t userId);
    void Clear();
    // One pass over the entries at one reading of the clock: each due entry raises one event,
    // however long it was overdue.
    void Tick();
    void SetOnAutoGive(AutoGiveEvent handler) { OnAutoGive = std::move(handler); }

    bool Has(std::uint32_t userId) const;
    std::size_t Count() const { return entries_.size(); }

    AutoGiveEvent OnAutoGive;

private:
    struct Entry {
        std::uint32_t UserID;
        std::uint64_t StartTick;
        std::uint64_t LastTick;  // == StartTick until the first event
    };

    // The clock's 32-bit ticks widened to a count that never wraps, so that an entry that has
    // paid once never looks unpaid again after the counter wraps (about every 49.7 days).
    std::uint64_t Now();

    const Clock& clock_;
    std::vector<Entry> entries_;
    bool started_ = false;
    std::uint32_t lastRaw_ = 0;
    std::uint64_t now_ = 0;
};

}  // namespace kal::room
