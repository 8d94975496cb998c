/*
 * Calls a step on a worker thread at evenly spaced deadlines, the first one at once. Start ends
 * any earlier run before launching a new one. Stop sets a flag under the mutex, wakes the waiting
 * thread and joins it.
 */
#include "platform/codec/PacedThread.h"

#include <algorithm>

namespace kal {

void PacedThread::Start(int callsPerSecond, std::function<bool()> step) {
    Stop();
    stopping_ = false;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(1, callsPerSecond));
    thread_ = std::thread([this, period, step = std::move(step)] { Run(period, step); });
}

// Must not be called from within the step, as a thread cannot join itself.
void PacedThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PacedThread::Run(std::chrono::nanoseconds period, const std::function<bool()>& step) {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
        }
        if (!step()) return;
        next += period;
        // After a stall (a loaded machine) go on from now rather than deliver a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
    }
}

}  // namespace kal
