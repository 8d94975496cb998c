#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/Tick.h"

namespace kal {

// The audio jitter buffer of one received stream: packets (TAudioPackHeader + data) arrive
// from the network in any order, wait sorted by the sender's tick and are handed on when the
// sender's schedule, shifted by MaxCacheTick, says so. It never waits for a missing packet.
//
// Add runs on the socket's receive thread; Step (the 10 ms playout timer) on the owner's
// thread. The list and the time base change only under the lock, and OnData is raised
// outside it.
class TAudioCache {
public:
    static constexpr std::uint32_t kTimerInterval = 10;  // ms between two Step calls
    // A schedule further off than this means the sender restarted or we stalled: start over.
    static constexpr std::int32_t kResyncLimit = 10000;

    using DataEvent = std::function<void(const std::uint8_t* packet, std::size_t size)>;

    explicit TAudioCache(const Clock& clock = SystemClock::Instance());
    TAudioCache(const TAudioCache&) = delete;
    TAudioCache& operator=(const TAudioCache&) = delete;

    void Start();
    // Drops every queued packet.
    void Stop();
    bool Active() const { return active_; }

    // Queues a copy; its index in the list, or -1 when stopped, malformed or a repeat of a
    // queued tick.
    int Add(const std::uint8_t* packet, std::size_t size);

    // One playout tick: hands on at most one packet whose time has come.
    void Step();

    void SetMaxCacheTick(std::int32_t value) { maxCacheTick_ = value; }
    std::int32_t MaxCacheTick() const { return maxCacheTick_; }
    // Set before the stream starts; called on the thread that runs Step.
    void SetOnData(DataEvent handler) { onData_ = std::move(handler); }
    std::size_t Count() const;

private:
    struct Entry {
        std::int32_t tick;
        std::vector<std::uint8_t> packet;
    };

    void ClearLocked();

    const Clock& clock_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;  // ascending sender tick
    bool hasBase_ = false;
    std::int32_t baseTick_ = 0;
    std::uint32_t baseLocal_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<std::int32_t> maxCacheTick_{0};
    DataEvent onData_;
};

}  // namespace kal
