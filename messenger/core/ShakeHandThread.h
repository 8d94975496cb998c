#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/Tick.h"

namespace kal {

// Proves to the server that the client is alive: while running, sends a heartbeat about every
// 20 s and reports a connection lost once no heartbeat answer has come for more than 300 s.
// Paused while offline; a pause or a stop never interrupts a send.
class TShakeHandThread {
public:
    static constexpr std::uint32_t kSilenceLimit = 300000;
    static constexpr std::uint32_t kPeriod = 20010;  // 2001 steps of 10 ms
    static constexpr int kStepMs = 10;

    struct Events {
        std::function<std::uint32_t()> LastAnswerTick;
        std::function<void()> SendCmdShakeHand;
        std::function<void()> ConnectionLost;  // posts WM_IM_CONNECTION_LOST to the main window
    };

    TShakeHandThread(const Clock& clock, Events events);
    ~TShakeHandThread();
    TShakeHandThread(const TShakeHandThread&) = delete;
    TShakeHandThread& operator=(const TShakeHandThread&) = delete;

    // The first resume starts the thread; later ones let the same thread go on.
    void Resume();
    void Pause();
    // Ends the loop and waits for it.
    void Terminate();

    bool Running() const { return running_; }
    // Loops begun so far (tests wait on it before they move the clock).
    std::uint64_t Cycles() const { return cycles_; }
    // How many heartbeats went out.
    std::uint64_t Sent() const { return sent_; }
    // Waits between heartbeats begun so far (their start already read from the clock).
    std::uint64_t Waits() const { return waits_; }

private:
    void Execute();
    // False when the server has been silent too long (reported, and the thread paused).
    bool CheckSilence();
    // Waits one period on the clock, in steps; false when asked to end.
    bool WaitPeriod();
    // Blocks while paused; false when asked to end.
    bool WaitWhilePaused();

    const Clock& clock_;
    Events events_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool paused_ = true;
    bool terminated_ = false;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> waits_{0};
    std::thread thread_;
};

}  // namespace kal
