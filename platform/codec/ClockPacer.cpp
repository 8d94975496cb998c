/*
 * Calls a step from its own thread with the clock's time, then sleeps for the poll interval, until
 * Stop raises the flag, wakes the thread and joins it.
 */
#include "platform/codec/ClockPacer.h"

#include <utility>

namespace kal {

ClockPacer::ClockPacer(const Clock& clock, std::chrono::milliseconds poll)
    : clock_(clock), poll_(poll) {}

ClockPacer::~ClockPacer() { Stop(); }

bool ClockPacer::Start(Step step) {
    if (thread_.joinable()) return false;
    stopping_ = false;
    thread_ = std::thread([this, step = std::move(step)] { Run(step); });
    return true;
}

void ClockPacer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ClockPacer::Run(const Step& step) {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // The lock is released around the step, so Stop can set the flag while a long step runs.
        guard.unlock();
        step(clock_.Now());
        guard.lock();
        wake_.wait_for(guard, poll_, [this] { return stopping_; });
    }
}

}  // namespace kal
