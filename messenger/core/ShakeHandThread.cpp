#include "messenger/core/ShakeHandThread.h"

#include <chrono>

namespace kal {

TShakeHandThread::TShakeHandThread(const Clock& clock, Events events)
    : clock_(clock), events_(std::move(events)) {}

TShakeHandThread::~TShakeHandThread() { Terminate(); }

void TShakeHandThread::Resume() {
    {
        std::lock_guard guard(lock_);
        if (terminated_) return;
        paused_ = false;
    }
    wake_.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TShakeHandThread::Pause() {
    std::lock_guard guard(lock_);
    paused_ = true;
}

void TShakeHandThread::Terminate() {
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TShakeHandThread::WaitWhilePaused() {
    std::unique_lock guard(lock_);
    running_ = !paused_;
    wake_.wait(guard, [this] { return !paused_ || terminated_; });
    running_ = !terminated_;
    return !terminated_;
}

bool TShakeHandThread::WaitPeriod() {
    const std::uint32_t start = clock_.Now();
    ++waits_;
    std::unique_lock guard(lock_);
    while (!terminated_ && !paused_ &&
           static_cast<std::uint32_t>(clock_.Now() - start) < kPeriod)
        wake_.wait_for(guard, std::chrono::milliseconds(kStepMs));
    return !terminated_;
}

bool TShakeHandThread::CheckSilence() {
    // Unsigned difference: the wrap of the tick count after 49.7 days does no harm.
    const std::uint32_t elapsed = clock_.Now() - events_.LastAnswerTick();
    if (elapsed <= kSilenceLimit) return true;
    // Reported once: the thread pauses itself rather than heartbeat a dead server while the
    // main thread takes the client offline.
    Pause();
    if (events_.ConnectionLost) events_.ConnectionLost();
    return false;
}

void TShakeHandThread::Execute() {
    while (WaitWhilePaused()) {
        ++cycles_;
        if (!CheckSilence()) continue;
        {
            std::lock_guard guard(lock_);
            if (paused_ || terminated_) continue;
        }
        if (events_.SendCmdShakeHand) events_.SendCmdShakeHand();
        ++sent_;
        if (!WaitPeriod()) break;
    }
    running_ = false;
}

}  // namespace kal
