#pragma once

#include <cstdint>

#include "platform/base/Tick.h"

namespace kal {

// A periodic timer read against a clock: whoever owns it calls Due(now) from its own timer or
// loop, and Due answers true once per elapsed interval. The programs poll it from a QTimer;
// tests poll it with a fake clock.
class IntervalTimer {
public:
    explicit IntervalTimer(std::uint32_t intervalMs) : interval_(intervalMs) {}

    // Enables the timer; the first tick falls one interval after `now`.
    void Start(std::uint32_t now) {
        enabled_ = true;
        due_ = now + interval_;
    }
    void Stop() { enabled_ = false; }
    bool Enabled() const { return enabled_; }
    std::uint32_t Interval() const { return interval_; }

    // True when an interval has passed; the next tick is then one interval after `now`, as a
    // late window timer would behave.
    bool Due(std::uint32_t now) {
        if (!enabled_ || TickDiff(now, due_) < 0) return false;
        due_ = now + interval_;
        return true;
    }

private:
    std::uint32_t interval_;
    std::uint32_t due_ = 0;
    bool enabled_ = false;
};

}  // namespace kal
