#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Tick.h"

namespace kal::room {

// The room requests that wait for an answer: each is registered right after it is sent and
// removed by its answer; one that waits 10 s is reported once, with a text that names it, and
// forgotten. A (command, user) pair is pending at most once.
class TEventOverTime {
public:
    static constexpr std::uint32_t kLimit = 10000;

    explicit TEventOverTime(const Clock& clock) : clock_(clock) {}

    // The index of the pair's entry; a pair already pending keeps its first tick.
    int Add(std::int32_t command, std::int32_t userId);
    void Remove(std::int32_t command, std::int32_t userId);
    int IndexOf(std::int32_t command, std::int32_t userId) const;
    void Clear() { entries_.clear(); }
    std::size_t Count() const { return entries_.size(); }
    // Reports and drops every entry that has waited 10 s or more (newest first).
    void Check();
    void SetOnOverTime(std::function<void(const std::string&)> handler) {
        OnOverTime = std::move(handler);
    }

    // "网络超时!" + the request's text + "请稍候再试!".
    static std::string OverTimeText(std::int32_t command, std::int32_t userId);

    std::function<void(const std::string&)> OnOverTime;

private:
    struct Entry {
        std::int32_t Command;
        std::int32_t UserID;
        std::uint32_t Tick;
    };
    const Clock& clock_;
    std::vector<Entry> entries_;
};

}  // namespace kal::room
