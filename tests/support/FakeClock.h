#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/base/Tick.h"

namespace kal::test {

// A clock that moves only when the test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint32_t start = 0) : now_(start) {}
    std::uint32_t Now() const override { return now_.load(); }
    void Set(std::uint32_t t) { now_ = t; }
    void Advance(std::uint32_t ms) { now_ += ms; }

private:
    std::atomic<std::uint32_t> now_;
};

// A start for fake clocks that is a running system's tick, well past the transport's 500 ms
// resend interval.
inline constexpr std::uint32_t kRunningTick = 1000000;

// Moves a fake clock along with the wall clock while a test waits on real threads and sockets,
// so that the channels resend what a busy machine dropped when they would in a real run. (A
// clock that raced ahead of the wall clock made a slow machine's answers arrive after the
// exchange had already timed out.)
class WallPace {
public:
    explicit WallPace(FakeClock& clock) : clock_(clock), last_(std::chrono::steady_clock::now()) {}
    void Step() {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
        if (elapsed.count() <= 0) return;
        clock_.Advance(static_cast<std::uint32_t>(elapsed.count()));
        last_ += elapsed;
    }

private:
    FakeClock& clock_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace kal::test
