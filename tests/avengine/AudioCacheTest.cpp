#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "avengine/AudioCache.h"
#include "avengine/AudioPackHeader.h"
#include "support/FakeClock.h"

namespace kal {
namespace {

using test::FakeClock;

std::vector<std::uint8_t> Packet(std::uint32_t tick, std::uint32_t seq = 0) {
    const std::uint8_t data[3] = {1, 2, 3};
    return TAudioPackHeader::Packet(seq, tick, data);
}

struct Played {
    std::uint32_t tick;
    std::uint32_t at;
    bool operator==(const Played&) const = default;
};

void PrintTo(const Played& p, std::ostream* os) {
    *os << "{tick " << p.tick << " at " << p.at << "}";
}

// A cache stepped every 10 ms on a fake clock from 0, recording what it plays and when.
struct CacheRig {
    FakeClock clock{0};
    TAudioCache cache{clock};
    std::vector<Played> played;

    explicit CacheRig(std::int32_t delay) {
        cache.SetMaxCacheTick(delay);
        cache.SetOnData([this](const std::uint8_t* p, std::size_t size) {
            played.push_back({TAudioPackHeader::Parse({p, size})->Tick, clock.Now()});
        });
    }
    int Add(std::uint32_t tick) {
        const auto p = Packet(tick);
        return cache.Add(p.data(), p.size());
    }
};

struct Arrival {
    std::uint32_t at;    // local ms
    std::uint32_t tick;  // the sender's tick in the packet
    int index;           // what Add answers
};

struct ScheduleCase {
    std::string name;
    std::int32_t delay;
    std::vector<Arrival> arrivals;
    std::uint32_t until;
    std::vector<Played> played;
};

TEST(AudioCache, PlaysEachPacketOnTheSendersScheduleShiftedByTheDelay) {
    const std::vector<ScheduleCase> cases = {
        {"out-of-order ticks come out sorted, timed from the first packet queued",
         1000,
         {{0, 300, 0}, {0, 100, 0}, {0, 200, 1}},
         2000,
         {{100, 800}, {200, 900}, {300, 1000}}},
        {"the first packet plays 1000 ms after it arrived, within one timer period and never "
         "earlier; one 100 ms later in the sender's time plays 100 ms after it",
         1000,
         {{37, 5000, 0}, {140, 5100, 1}},
         2000,
         {{5000, 1040}, {5100, 1140}}},
        {"a repeated tick is refused",
         1000,
         {{0, 100, 0}, {5, 100, -1}, {6, 200, 1}},
         2000,
         {{100, 1000}, {200, 1100}}},
        {"a late packet plays at the next tick, before later ticks",
         1000,
         {{0, 100, 0}, {0, 300, 1}, {1500, 200, 0}},
         2000,
         {{100, 1000}, {300, 1200}, {200, 1510}}},
        {"a packet 20000 ms after the base (a sender restart) empties the buffer at its "
         "playout check; the next packet sets a new base",
         1000,
         {{0, 1000, 0}, {500, 21000, 1}, {600, 22000, 2}, {1500, 50, 0}},
         3000,
         {{1000, 1000}, {50, 2500}}},
        {"a shorter delay plays sooner", 500, {{0, 7, 0}}, 1000, {{7, 500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig rig(c.delay);
        rig.cache.Start();
        std::size_t next = 0;
        for (std::uint32_t t = 0; t <= c.until; t += TAudioCache::kTimerInterval) {
            for (std::uint32_t ms = t; ms < t + TAudioCache::kTimerInterval; ++ms) {
                rig.clock.Set(ms);
                for (; next < c.arrivals.size() && c.arrivals[next].at == ms; ++next)
                    EXPECT_EQ(rig.Add(c.arrivals[next].tick), c.arrivals[next].index)
                        << "tick " << c.arrivals[next].tick;
            }
            rig.clock.Set(t + TAudioCache::kTimerInterval);
            rig.cache.Step();
        }
        EXPECT_EQ(rig.played, c.played);
    }
}

// The resynchronisation edge: a packet up to 10000 ms off the schedule, ahead or late, keeps the
// queue; 10001 ms off drops it.
TEST(AudioCache, TenThousandMillisecondsOffTheScheduleKeepTheQueueAndOneMoreDropsIt) {
    struct Row {
        const char* name;
        std::uint32_t tick;    // of the packet behind the first (tick 1000, played at 0 ms)
        std::uint32_t stepAt;  // local ms of the playout check
        std::vector<std::uint32_t> played;
        std::size_t queued;
    } rows[] = {
        {"10000 ms ahead waits in the queue", 11000, 0, {1000}, 1},
        {"10001 ms ahead drops the queue", 11001, 0, {1000}, 0},
        {"10000 ms late plays", 1010, 10010, {1000, 1010}, 0},
        {"10001 ms late drops the queue unplayed", 1010, 10011, {1000}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CacheRig rig(0);
        rig.cache.Start();
        ASSERT_EQ(rig.Add(1000), 0);  // sets the time base
        rig.cache.Step();
        ASSERT_EQ(rig.Add(row.tick), 0);
        rig.clock.Set(row.stepAt);
        rig.cache.Step();
        std::vector<std::uint32_t> played;
        for (const Played& p : rig.played) played.push_back(p.tick);
        EXPECT_EQ(played, row.played);
        EXPECT_EQ(rig.cache.Count(), row.queued);
    }
}

TEST(AudioCache, RefusesMalformedPacketsAndEverythingWhileStopped) {
    CacheRig rig(1000);
    auto p = Packet(100);
    EXPECT_EQ(rig.cache.Add(p.data(), p.size()), -1) << "stopped";
    EXPECT_EQ(rig.cache.Count(), 0u);

    rig.cache.Start();
    EXPECT_EQ(rig.cache.Add(p.data(), TAudioPackHeader::kSize - 1), -1) << "shorter than a header";
    EXPECT_EQ(rig.cache.Add(p.data(), p.size() - 1), -1) << "length field says one byte more";
    p.push_back(0);
    EXPECT_EQ(rig.cache.Add(p.data(), p.size()), -1) << "one byte more than the length field";
    EXPECT_EQ(rig.cache.Count(), 0u);
    p.pop_back();
    EXPECT_EQ(rig.cache.Add(p.data(), p.size()), 0);

    rig.cache.Stop();
    EXPECT_EQ(rig.cache.Count(), 0u) << "stop drops the queue";
    rig.clock.Set(5000);
    rig.cache.Step();
    EXPECT_TRUE(rig.played.empty());
}

TEST(AudioCache, EveryStartTakesANewTimeBase) {
    CacheRig rig(1000);
    rig.cache.Start();
    rig.Add(100);
    rig.cache.Stop();
    rig.clock.Set(3000);
    rig.cache.Start();
    rig.Add(90000);  // a new sender run, far from the old base
    rig.clock.Set(3999);
    rig.cache.Step();
    EXPECT_TRUE(rig.played.empty()) << "never earlier than the delay";
    rig.clock.Set(4000);
    rig.cache.Step();
    EXPECT_EQ(rig.played, (std::vector<Played>{{90000, 4000}}));
}

// The receive thread queues while the owner's thread plays: every packet comes out exactly once
// (the thread-checked build watches the list and the time base).
TEST(AudioCache, PacketsQueuedFromAnotherThreadAllPlayOnce) {
    CacheRig rig(1000);
    rig.cache.Start();
    constexpr std::uint32_t kPackets = 300;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (std::uint32_t i = 0; i < kPackets; ++i) {
            // Two runs interleaved: the list must sort them.
            const std::uint32_t tick = 1000 + (i % 2 ? i : kPackets * 2 - i);
            rig.Add(tick);
        }
        done = true;
    });
    // Until the receiver is through and the queue is empty. Time passes only while something is
    // queued and stops at 5 s, so that a receiver thread the machine holds back never looks like
    // a stall past the resync limit, while everything queued is due by then.
    while (!done || rig.cache.Count() > 0) {
        if (rig.cache.Count() > 0 && rig.clock.Now() < 5000) rig.clock.Advance(10);
        rig.cache.Step();
    }
    receiver.join();
    std::vector<std::uint32_t> ticks;
    for (const auto& p : rig.played) ticks.push_back(p.tick);
    std::sort(ticks.begin(), ticks.end());
    ASSERT_EQ(ticks.size(), kPackets);
    EXPECT_EQ(std::adjacent_find(ticks.begin(), ticks.end()), ticks.end()) << "played twice";
}

}  // namespace
}  // namespace kal
