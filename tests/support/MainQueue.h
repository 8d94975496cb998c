#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kal::test {

// Stands in for the main thread's event loop: other threads post calls, the test thread runs
// them when it pumps.
class MainQueue {
public:
    std::function<void(std::function<void()>)> Poster() {
        return [this](std::function<void()> fn) {
            {
                std::lock_guard g(lock_);
                calls_.push_back(std::move(fn));
            }
            cv_.notify_all();
        };
    }

    // Runs every call posted so far (and those they post); returns how many ran.
    int Pump() {
        int ran = 0;
        while (true) {
            std::function<void()> fn;
            {
                std::lock_guard g(lock_);
                if (calls_.empty()) return ran;
                fn = std::move(calls_.front());
                calls_.pop_front();
            }
            fn();
            ++ran;
        }
    }

    // Pumps until `done` holds or the time is up.
    template <class Pred>
    bool PumpUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (Pump() == 0) {
                std::unique_lock g(lock_);
                cv_.wait_for(g, std::chrono::milliseconds(2), [this] { return !calls_.empty(); });
            }
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace kal::test
