#include "messenger/core/ShakeHandThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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

struct Heartbeat : ::testing::Test {
    test::FakeClock clock{1000};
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
        clock.Advance(TShakeHandThread::kPeriod);
        if (answered) lastAnswer = clock.Now();
    }
};

TEST_F(Heartbeat, SendsAtOnceThenEveryTwentySecondsWhileAnswered) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    for (int i = 0; i < 20; ++i) {  // 400 s, well past the silence limit, all answered
        NextPeriod(true);
        ASSERT_TRUE(WaitFor([&] { return Sent() == static_cast<std::size_t>(i + 2); }));
    }
    std::lock_guard g(lock);
    for (std::size_t i = 0; i < sentAt.size(); ++i)
        EXPECT_EQ(sentAt[i], 1000 + i * TShakeHandThread::kPeriod);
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
    for (int i = 0; i < 5; ++i) {
        clock.Advance(TShakeHandThread::kPeriod);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(Sent(), 15u);
    EXPECT_FALSE(thread.Running());
}

TEST_F(Heartbeat, PauseAndResumeGoOnWithTheSameThread) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    thread.Pause();
    clock.Advance(TShakeHandThread::kPeriod * 3);
    ASSERT_TRUE(WaitFor([&] { return !thread.Running(); }));
    EXPECT_EQ(Sent(), 1u);
    lastAnswer = clock.Now();  // the new login answer
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 2; }));
    EXPECT_EQ(lost, 0);
}

TEST_F(Heartbeat, TerminateDuringTheWaitEndsAtOnce) {
    thread.Resume();
    ASSERT_TRUE(WaitFor([&] { return Sent() == 1; }));
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    thread.Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_FALSE(thread.Running());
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
        ASSERT_TRUE(WaitFor([&] { return sent == i && thread.Waits() == static_cast<std::uint64_t>(i); }));
        clock.Advance(TShakeHandThread::kPeriod);
        lastAnswer = clock.Now();
    }
    ASSERT_TRUE(WaitFor([&] { return sent == 4; }));
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace kal
