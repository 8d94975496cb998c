#pragma once

#include <chrono>
#include <thread>

namespace kal::test {

// Polls `done` until it holds; false only when `limit` passes first. The limit is generous for
// a loaded machine or the thread checker: a passing test returns as soon as `done` holds.
template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How long a test waits for the web engine to load a page or run a script: its first start on a
// loaded machine takes many seconds.
inline constexpr int kPageWaitMs = 30000;

// Runs `step` (the timers both ends' main threads would run) until `done` holds; false only
// when `limit` passes first.
template <class Step, class Pred>
bool StepUntil(Step step, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kal::test
