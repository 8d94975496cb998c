#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/Tick.h"

namespace kal {

// A thread of its own that hands the time of a clock to `step` every few milliseconds. The
// test back ends stand in for devices that deliver on their own threads as the time passes;
// reading the time from a Clock lets a test move a fake clock and see exactly the chunks that
// time accounts for, while the programs' system clock gives real-time pacing.
class ClockPacer {
public:
    using Step = std::function<void(std::uint32_t now)>;

    explicit ClockPacer(const Clock& clock,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(2));
    ~ClockPacer();
    ClockPacer(const ClockPacer&) = delete;
    ClockPacer& operator=(const ClockPacer&) = delete;

    // Runs step(now) on the pacer's thread until Stop; false when already running.
    bool Start(Step step);
    // Joins the thread: no step runs after it returns. Not to be called from inside a step.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    const Clock& Time() const { return clock_; }

private:
    void Run(const Step& step);

    const Clock& clock_;
    const std::chrono::milliseconds poll_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kal
