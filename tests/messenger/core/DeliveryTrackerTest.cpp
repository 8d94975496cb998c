#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "messenger/core/DeliveryTracker.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kServer;

constexpr std::uint16_t kPort = 8001;

TSentChatMessage Message(std::uint32_t partner, std::uint64_t line, const std::string& text = "t") {
    return {partner, line, "我", text, 45000.5};
}

TEST(DeliveryTrackerTest, AGiveUpFindsItsMessageByAddressPortAndIdOnce) {
    DeliveryTracker t;
    t.Track(kServer, kPort, 7, Message(10002, 1, "a"), 1000);
    t.Track(kServer, kPort, 8, Message(10003, 2, "b"), 1000);

    struct Case {
        std::uint32_t ip;
        std::uint16_t port;
        std::uint16_t id;
        std::uint64_t line;  // 0: nothing found
    };
    const Case cases[] = {
        {kServer, kPort, 9, 0},                              // a command that was no chat message
        {kServer, kPort + 1, 7, 0},                          // the same id towards another port
        {kServer + 1, kPort, 7, 0},                          // ... another address
        {kServer, kPort, 8, 2},     {kServer, kPort, 8, 0},  // given up once only
        {kServer, kPort, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = t.GiveUp(c.ip, c.port, c.id);
        EXPECT_EQ(found ? found->LineKey : 0u, c.line);
    }
    EXPECT_EQ(t.TrackedCount(), 0u);
}

TEST(DeliveryTrackerTest, EntriesLeaveAMinuteAfterTheirSendAcrossTheTickWrap) {
    DeliveryTracker t;
    const std::uint32_t start = 0xFFFFF000u;  // the tick wraps about 4 s later
    t.Track(kServer, kPort, 1, Message(10002, 1), start);
    t.Track(kServer, kPort, 2, Message(10002, 2), start + 10000);
    t.Expire(start + 60000);  // exactly a minute: the channel may still give it up
    EXPECT_EQ(t.TrackedCount(), 2u);
    t.Expire(start + 60001);
    EXPECT_EQ(t.TrackedCount(), 1u);
    EXPECT_FALSE(t.GiveUp(kServer, kPort, 1));
    t.Expire(start + 70001);
    EXPECT_EQ(t.TrackedCount(), 0u);
}

TEST(DeliveryTrackerTest, BoundsDropTheOldestAndAReusedIdReplacesTheStaleEntry) {
    DeliveryTracker t;
    for (std::uint16_t id = 0; id < DeliveryTracker::kMaxTracked + 5; ++id)
        t.Track(kServer, kPort, id, Message(10002, id + 1u), 1000);
    EXPECT_EQ(t.TrackedCount(), DeliveryTracker::kMaxTracked);
    EXPECT_FALSE(t.GiveUp(kServer, kPort, 4));  // among the five oldest
    EXPECT_TRUE(t.GiveUp(kServer, kPort, 5));

    // The channel's id came round again: only the newer message can be meant.
    t.Track(kServer, kPort, 6, Message(10009, 999), 2000);
    const auto found = t.GiveUp(kServer, kPort, 6);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->LineKey, 999u);
    EXPECT_FALSE(t.GiveUp(kServer, kPort, 6));

    for (std::uint64_t i = 0; i < DeliveryTracker::kMaxHeld + 3; ++i) t.Hold(Message(10002, i));
    EXPECT_EQ(t.HeldCount(), DeliveryTracker::kMaxHeld);
    const auto held = t.TakeHeld(10002);
    ASSERT_EQ(held.size(), DeliveryTracker::kMaxHeld);
    EXPECT_EQ(held.front().LineKey, 3u);  // the three oldest made room
}

// A watched command's give-up is found by address, port and id, once, apart from the chat
// messages under the same ids, and is forgotten a minute after its send.
TEST(DeliveryTrackerTest, AWatchedCommandsGiveUpIsHandedOverOnceAndExpires) {
    DeliveryTracker t;
    std::string ran;
    t.Watch(
        kServer, kPort, 7, [&] { ran += "offer"; }, 1000);
    t.Track(kServer, kPort, 8, Message(10002, 1), 1000);
    t.Watch(
        kServer, kPort, 9, [&] { ran += "late"; }, 1000);

    EXPECT_FALSE(t.TakeWatch(kServer, kPort, 8));      // a chat message, not a watch
    EXPECT_FALSE(t.TakeWatch(kServer, kPort + 1, 7));  // another port
    EXPECT_FALSE(t.GiveUp(kServer, kPort, 7));         // a watch, not a chat message
    const auto watch = t.TakeWatch(kServer, kPort, 7);
    ASSERT_TRUE(watch);
    watch();
    EXPECT_EQ(ran, "offer");
    EXPECT_FALSE(t.TakeWatch(kServer, kPort, 7));  // once
    EXPECT_TRUE(t.GiveUp(kServer, kPort, 8));

    t.Expire(1000 + DeliveryTracker::kKeepMs + 1);
    EXPECT_FALSE(t.TakeWatch(kServer, kPort, 9));
    t.Watch(
        kServer, kPort, 10, [] {}, 5000);
    t.Clear();
    EXPECT_FALSE(t.TakeWatch(kServer, kPort, 10));
}

TEST(DeliveryTrackerTest, HeldMessagesAreTakenByTheirPartnerOnlyInOrder) {
    DeliveryTracker t;
    t.Hold(Message(10002, 1, "一"));
    t.Hold(Message(10003, 2, "二"));
    t.Hold(Message(10002, 3, "三"));
    EXPECT_TRUE(t.TakeHeld(10004).empty());
    const auto held = t.TakeHeld(10002);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], Message(10002, 1, "一"));
    EXPECT_EQ(held[1], Message(10002, 3, "三"));
    EXPECT_TRUE(t.TakeHeld(10002).empty());
    EXPECT_EQ(t.HeldCount(), 1u);
    t.Clear();
    EXPECT_TRUE(t.TakeHeld(10003).empty());
}

}  // namespace
}  // namespace kal
