#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "chatroom/room/AutoGiveGift.h"
#include "tests/support/FakeClock.h"

namespace kal::room::test {
namespace {

using Given = std::tuple<std::uint32_t, std::int32_t, std::int32_t>;

class AutoGifts : public ::testing::Test {
protected:
    explicit AutoGifts(std::uint32_t start = 1000) : clock_(start), gifts_(clock_) {
        gifts_.SetOnAutoGive([this](std::uint32_t user, std::int32_t gift, std::int32_t count) {
            given_.emplace_back(user, gift, count);
        });
    }
    // Pumps every 30 ms for `ms`, as the room's pump does.
    void Pump(std::uint32_t ms) {
        for (std::uint32_t t = 0; t < ms; t += 30) {
            clock_.Advance(30);
            gifts_.Tick();
        }
    }
    // The times (ms after `from`) at which gifts fell while pumping for `ms`.
    std::vector<std::uint32_t> GiftTimes(std::uint32_t ms) {
        std::vector<std::uint32_t> times;
        const std::uint32_t from = clock_.Now();
        for (std::uint32_t t = 0; t < ms; t += 30) {
            clock_.Advance(30);
            const std::size_t before = given_.size();
            gifts_.Tick();
            if (given_.size() != before) times.push_back(clock_.Now() - from);
        }
        return times;
    }

    kal::test::FakeClock clock_;
    TAutoGiveGift gifts_;
    std::vector<Given> given_;
};

TEST_F(AutoGifts, PayGift101TimesTenAt15SecondsThenEveryMinute) {
    gifts_.Add(42);
    // Ticks land on multiples of 30 ms: 15000 and 75000 are among them.
    EXPECT_EQ(GiftTimes(200000), (std::vector<std::uint32_t>{15000, 75000, 135000, 195000}));
    ASSERT_FALSE(given_.empty());
    for (const Given& g : given_) EXPECT_EQ(g, Given(42, 101, 10));
}

TEST_F(AutoGifts, NothingFallsOneTickBeforeItIsDue) {
    gifts_.Add(42);
    clock_.Advance(14999);
    gifts_.Tick();
    EXPECT_TRUE(given_.empty());
    clock_.Advance(1);
    gifts_.Tick();
    EXPECT_EQ(given_.size(), 1u);
    clock_.Advance(59999);
    gifts_.Tick();
    EXPECT_EQ(given_.size(), 1u);
    clock_.Advance(1);
    gifts_.Tick();
    EXPECT_EQ(given_.size(), 2u);
}

TEST_F(AutoGifts, ARemovedUserIsPaidNoMore) {
    gifts_.Add(42);
    Pump(20000);
    ASSERT_EQ(given_.size(), 1u);
    gifts_.Remove(42);
    gifts_.Remove(7);  // never added: nothing happens
    Pump(200000);
    EXPECT_EQ(given_.size(), 1u);
    EXPECT_FALSE(gifts_.Has(42));
}

TEST_F(AutoGifts, AddingTheSameUserAgainKeepsTheFirstStart) {
    gifts_.Add(42);
    Pump(9990);
    gifts_.Add(42);
    EXPECT_EQ(gifts_.Count(), 1u);
    EXPECT_EQ(GiftTimes(10000), (std::vector<std::uint32_t>{5010}));  // 15 s after the first Add
}

TEST_F(AutoGifts, ALongOverdueEntryGivesOneGiftPerPass) {
    gifts_.Add(42);
    gifts_.Add(43);
    clock_.Advance(600000);
    gifts_.Tick();
    EXPECT_EQ(given_, (std::vector<Given>{{42, 101, 10}, {43, 101, 10}}));
    gifts_.Tick();
    EXPECT_EQ(given_.size(), 2u);
}

TEST_F(AutoGifts, WithoutAHandlerTheTimersStillRun) {
    gifts_.SetOnAutoGive(nullptr);
    gifts_.Add(42);
    Pump(16000);  // the first gift falls unheard
    gifts_.SetOnAutoGive(
        [this](std::uint32_t u, std::int32_t g, std::int32_t c) { given_.emplace_back(u, g, c); });
    EXPECT_EQ(GiftTimes(60000).size(), 1u);
}

TEST_F(AutoGifts, AHandlerMayRemoveTheUserItPays) {
    gifts_.Add(42);
    gifts_.Add(43);
    gifts_.SetOnAutoGive([this](std::uint32_t user, std::int32_t gift, std::int32_t count) {
        given_.emplace_back(user, gift, count);
        gifts_.Remove(43);
    });
    Pump(16000);
    EXPECT_EQ(given_, (std::vector<Given>{{42, 101, 10}}));
    EXPECT_EQ(gifts_.Count(), 1u);
}

class AutoGiftsAcrossTheWrap : public AutoGifts {
protected:
    AutoGiftsAcrossTheWrap() : AutoGifts(0xFFFFFFFFu - 5000) {}
};

// The 32-bit tick counter wraps about every 49.7 days. A paid entry must neither stop nor pay on
// every pass after it.
TEST_F(AutoGiftsAcrossTheWrap, KeepsItsMinuteBeat) {
    gifts_.Add(42);
    EXPECT_EQ(GiftTimes(200000), (std::vector<std::uint32_t>{15000, 75000, 135000, 195000}));
}

TEST_F(AutoGiftsAcrossTheWrap, AnEntryFirstPaidAfterTheWrapWaitsItsMinute) {
    const std::uint32_t start = clock_.Now();
    gifts_.Add(42);
    Pump(15000);
    ASSERT_EQ(given_.size(), 1u);
    ASSERT_LT(clock_.Now(), start);  // the last gift's raw tick now lies below the start's
    Pump(30000);
    EXPECT_EQ(given_.size(), 1u);
    Pump(30000);
    EXPECT_EQ(given_.size(), 2u);
}

}  // namespace
}  // namespace kal::room::test
