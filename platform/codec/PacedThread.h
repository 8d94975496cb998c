#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kal {

// A thread that calls its step at a fixed rate until stopped; Stop wakes it at once and joins,
// so that no call runs after Stop returns. The frame sources run their delivery on it.
class PacedThread {
public:
    PacedThread() = default;
    PacedThread(const PacedThread&) = delete;
    PacedThread& operator=(const PacedThread&) = delete;
    ~PacedThread() { Stop(); }

    // `step` returns false to end the thread by itself.
    void Start(int callsPerSecond, std::function<bool()> step);
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    void Run(std::chrono::nanoseconds period, const std::function<bool()>& step);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kal
