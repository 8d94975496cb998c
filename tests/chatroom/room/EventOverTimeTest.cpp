/*
 * Checks the list of pending requests that reports those left unanswered for ten seconds. A fake
 * clock supplies the ticks, so time moves only when a test advances or sets it, and expiry happens
 * only in Check. The fixture's handler collects each reported text in texts_, which the tests
 * compare with the full message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chatroom/room/EventOverTime.h"
#include "tests/support/FakeClock.h"

namespace kal::room {
namespace {

class EventOverTimeTest : public ::testing::Test {
protected:
    EventOverTimeTest() {
        list_.SetOnOverTime([this](const std::string& text) { texts_.push_back(text); });
    }
    // Must stay declared before list_, which is constructed with it.
    kal::test::FakeClock clock_{5000};
    TEventOverTime list_{clock_};
    std::vector<std::string> texts_;
};

TEST_F(EventOverTimeTest, ARequestTimesOutOnceAfterTenSeconds) {
    list_.Add(19001, 42);
    clock_.Advance(9999);
    list_.Check();
    EXPECT_TRUE(texts_.empty());
    clock_.Advance(1);
    list_.Check();
    // The second Check at the same tick shows that a reported request has left the list.
    list_.Check();
    EXPECT_EQ(texts_, std::vector<std::string>{"网络超时!查看用户(42)信息失败!请稍候再试!"});
    EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(EventOverTimeTest, AnAnsweredRequestIsForgotten) {
    list_.Add(20020, 7);
    list_.Add(20020, 8);
    list_.Remove(20020, 7);
    // Command and user together form the key, so removing user 99 leaves the request for user 8
    // pending.
    list_.Remove(20020, 99);
    clock_.Advance(20000);
    list_.Check();
    EXPECT_EQ(texts_, std::vector<std::string>{"网络超时!给用户(8)送礼失败!请稍候再试!"});
}

TEST_F(EventOverTimeTest, RegisteringAPendingPairAgainKeepsItsFirstTick) {
    EXPECT_EQ(list_.Add(30001, 0), 0);
    clock_.Advance(6000);
    // Returns the index of the existing entry. At the final Check it is 6000 + 4000 = 10000 ms old
    // and expires, while the 19003 entry is only 4000 ms old and stays.
    EXPECT_EQ(list_.Add(30001, 0), 0);
    EXPECT_EQ(list_.Add(19003, 5), 1);
    EXPECT_EQ(list_.IndexOf(19003, 5), 1);
    EXPECT_EQ(list_.IndexOf(19003, 6), -1);
    clock_.Advance(4000);
    list_.Check();
    EXPECT_EQ(texts_, std::vector<std::string>{"网络超时!请求上麦无应答!请稍候再试!"});
    EXPECT_EQ(list_.Count(), 1u);
}

TEST_F(EventOverTimeTest, TheWrapOfTheTickCounterIsHarmless) {
    clock_.Set(0xFFFFF000);
    list_.Add(20091, 3);
    // The 32-bit difference 0x00001000 - 0xFFFFF000 is 0x2000, or 8192, still under the limit.
    // Another 2000 ms makes 10192 and passes it.
    clock_.Set(0x00001000);  // 8192 ms later
    list_.Check();
    EXPECT_TRUE(texts_.empty());
    clock_.Advance(2000);
    list_.Check();
    EXPECT_EQ(texts_.size(), 1u);
}

TEST_F(EventOverTimeTest, NewestEntriesAreReportedFirst) {
    list_.Add(19009, 1);
    list_.Add(20030, 0);
    // A command without a text of its own is reported with just the general opening and ending.
    list_.Add(12345, 2);
    clock_.Advance(10000);
    list_.Check();
    EXPECT_EQ(texts_, (std::vector<std::string>{"网络超时!请稍候再试!",
                                                "网络超时!兑换礼品不成功!请稍候再试!",
                                                "网络超时!查看用户(1)IP失败！请稍候再试!"}));
}

TEST(EventOverTimeTexts, EachRequestHasItsText) {
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {19001, "查看用户(9)信息失败!"}, {19003, "踢用户(9)出房间时失败!"},
        {19009, "查看用户(9)IP失败！"},  {20020, "给用户(9)送礼失败!"},
        {20030, "兑换礼品不成功!"},      {20091, "打开用户(9)私麦失败!"},
        {30001, "请求上麦无应答!"},      {20022, ""},
    };
    for (const auto& [command, text] : cases) {
        EXPECT_EQ(TEventOverTime::OverTimeText(command, 9), "网络超时!" + text + "请稍候再试!");
    }
}

// Expiry must not depend on a handler being set, or the list would keep its old entries.
TEST(EventOverTimeTexts, WithoutAHandlerEntriesStillExpire) {
    kal::test::FakeClock clock;
    TEventOverTime list(clock);
    list.Add(19001, 1);
    clock.Advance(10000);
    list.Check();
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace kal::room
