#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "messenger/core/ShakeHandThread.h"
#include "support/FakeClock.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 2000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The schedule as it must be, whatever the class's constants say: a heartbeat every 2001
// steps of 10 ms, a silence of more than 300 s reported.
constexpr std::uint32_t kHeartbeatPeriod = 20010;

// A fake clock that counts its readings, so that a test knows the thread has looked at the
// time after the test moved it.
class CountingClock final : public Clock {
public:
    explicit CountingClock(std::uint32_t start) : clock_(start) {}
    std::uint32_t Now() const override {
        const std::uint32_t now = clock_.Now();
        ++reads_;
        return now;
    }
    void Advance(std::uint32_t ms) { clock_.Advance(ms); }
    std::uint64_t Reads() const { return reads_; }

private:
    test::FakeClock clock_;
    mutable std::atomic<std::uint64_t> reads_{0};
};

struct Heartbeat : ::testing::Test {
    CountingClock clock{1000};
    std::atomic<std::uint32_t> lastAnswer{1000};
    std::atomic<int> lost{0};
    std::mutex lock;
    std::vector<std::uint32_t> sentAt;
    TShakeHandThread thread{clock,
                            {.LastAnswerTick = [this] { return lastAnswer.load(); },
                             .SendCmdShakeHand =
                                 [this] {
                                     std::lock_guard g(lock);
                                     sentAt.push_back(clock.Now());
                                 },
                             .ConnectionLost = [this] { ++lost; }}};

    std::size_t Sent() {
        std::lock_guard g(lock);
        return sentAt.size();
    }
    // Lets the thread enter the wait after its latest heartbeat, then moves the clock one
    // period on.
    void NextPeriod(bool answered) {
        ASSERT_TRUE(WaitFor([&] { return thread.Waits() == Sent(); }));
        clock.Advance(kHeartbeatPeriod);
        if (answered) lastAnswer = clock.Now();
    }
    // Waits until the thread has read the clock twice more: the second reading began after
    // whatever the test did before.
    void LetTheThreadLook() {
        const auto reads = clock.Reads();
        ASSERT_TRUE(WaitFor([&] { return clock.Reads() >= reads + 2; }));
    }
};

TEST_F(Heartbeat, NoHeartbeatLeavesBeforeItsPeriodIsFull) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WaitFor([&] { return thread.Waits() == Sent(); }));
        clock.Advance(kHeartbeatPeriod - 1);
        lastAnswer = 1000 + i * kHeartbeatPeriod;
        LetTheThreadLook();
        EXPECT_EQ(Sent(), i) << "a heartbeat left 1 ms early";
        clock.Advance(1);
        ASSERT_TRUE(WaitFor([&] { return Sent() == i + 1; }));
    }
    std::lock_guard g(lock);
    EXPECT_EQ(sentAt, (std::vector<std::uint32_t>{1000, 21010, 41020, 61030}));
}

TEST_F(Heartbeat, SendsAtOnceThenEveryTwentySecondsWhileAnswered) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    for (int i = 0; i < 20; ++i) {  // 400 s, well past the silence limit, all answered
        NextPeriod(true);
        ASSERT_TRUE(WaitFor([&] { return Sent() == static_cast<std::size_t>(i + 2); }));
    }
    std::lock_guard g(lock);
    for (std::size_t i = 0; i < sentAt.size(); ++i)
        EXPECT_EQ(sentAt[i], 1000 + i * kHeartbeatPeriod);
    EXPECT_EQ(lost, 0);
}

TEST_F(Heartbeat, ASilentServerIsReportedOnceAndNothingMoreIsSent) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    // The first check more than 300 s after the last answer reports: 15 periods = 300.15 s.
    for (int i = 1; i < 15; ++i) {
        NextPeriod(false);
        ASSERT_TRUE(WaitFor([&] { return Sent() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_EQ(lost, 0);
    NextPeriod(false);
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !thread.Running(); }));
    for (int i = 0; i < 5; ++i) clock.Advance(kHeartbeatPeriod);
    // Paused, the thread reads no clock: nothing can be going on behind the checks below.
    const auto reads = clock.Reads();
    thread.Terminate();
    EXPECT_EQ(clock.Reads(), reads);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(Sent(), 15u);
}

TEST_F(Heartbeat, PauseAndResumeGoOnWithTheSameThread) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    thread.Pause();
    clock.Advance(kHeartbeatPeriod * 3);
    ASSERT_TRUE(WaitFor([&] { return !thread.Running(); }));
    EXPECT_EQ(Sent(), 1u);
    lastAnswer = clock.Now();  // the new login answer
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 2; }));
    EXPECT_EQ(lost, 0);
}

TEST_F(Heartbeat, TerminateDuringTheWaitEndsItWithoutTheWaitRunningOut) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1 && thread.Waits() == 1; }));
    LetTheThreadLook();
    // The fake clock stands still, so the 20 s wait can only end by the request to stop.
    auto ended = std::async(std::launch::async, [&] { thread.Terminate(); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(Sent(), 1u);
}

TEST(HeartbeatWrap, AnswersAcrossTheTickWrapAreNotSilence) {
    test::FakeClock clock(0xFFFFF000u);
    std::atomic<std::uint32_t> lastAnswer{0xFFFFF000u};
    std::atomic<int> lost{0}, sent{0};
    TShakeHandThread thread(clock, {.LastAnswerTick = [&] { return lastAnswer.load(); },
                                    .SendCmdShakeHand = [&] { ++sent; },
                                    .ConnectionLost = [&] { ++lost; }});
    thread.Resume();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(
            WaitFor([&] { return sent == i && thread.Waits() == static_cast<std::uint64_t>(i); }));
        clock.Advance(kHeartbeatPeriod);
        lastAnswer = clock.Now();
    }
    ASSERT_TRUE(WaitFor([&] { return sent == 4; }));
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace kal
