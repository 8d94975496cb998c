/*
 * Checks the table of room codes and the dispatcher that uses it. A packet reaches a handler if
 * its code is in the table, its size is at least the code's minimum and a handler was registered;
 * otherwise Handle returns false. The fixture registers a recorder on every table code, while the
 * RoomDispatcherRules cases start from an empty dispatcher to test registration itself.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "chatroom/room/RoomCodes.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomPacket.h"
#include "platform/base/DebugMsg.h"

namespace kal::room {
namespace {

// A dispatcher with one recording handler on every code of the table.
class RoomDispatcherTest : public ::testing::Test {
protected:
    RoomDispatcherTest() {
        for (const RoomCodeInfo& info : RoomCodes()) {
            // The code is copied into the handler, so it can check that the packet it gets carries
            // the code it was registered for.
            dispatcher_.On(info.Code, [this, code = info.Code](RoomPacket& p) {
                reached_.push_back(code);
                EXPECT_EQ(RoomCodeOf(p), code);
            });
        }
    }
    bool Handle(std::uint32_t code, std::size_t size) {
        // The writer needs 8 bytes to hold the code at 4, so the packet is built at least that
        // long and cut to the wanted size afterwards.
        RoomPacket packet = RoomPacketWriter(std::max<std::size_t>(size, 8), code).Take();
        packet.resize(size);
        return dispatcher_.Handle(packet);
    }

    TRoomDispatcher dispatcher_;
    std::vector<std::uint32_t> reached_;
};

TEST_F(RoomDispatcherTest, TheTableHoldsTheSeventyThreeCodesOnce) {
    const auto codes = RoomCodes();
    EXPECT_EQ(codes.size(), 73u);
    std::set<std::uint32_t> distinct;
    for (const RoomCodeInfo& info : codes) {
        distinct.insert(info.Code);
        EXPECT_GE(info.MinSize, 8u) << info.Code;
        // Compares addresses: the lookup must return the table's own entry, which a duplicated
        // code would break for one of the two.
        EXPECT_EQ(FindRoomCode(info.Code), &info);
    }
    EXPECT_EQ(distinct.size(), 73u);
}

TEST_F(RoomDispatcherTest, EachCodeReachesItsOneHandlerFromItsMinimumOn) {
    for (const RoomCodeInfo& info : RoomCodes()) {
        reached_.clear();
        EXPECT_TRUE(Handle(info.Code, info.MinSize)) << info.Code;
        EXPECT_TRUE(Handle(info.Code, info.MinSize + 1000)) << info.Code;
        EXPECT_EQ(reached_, (std::vector<std::uint32_t>{info.Code, info.Code}));
    }
}

TEST_F(RoomDispatcherTest, OneByteUnderTheMinimumReachesNoHandler) {
    for (const RoomCodeInfo& info : RoomCodes()) {
        if (info.MinSize <= 8) continue;  // shorter packets never leave the receive path
        EXPECT_FALSE(Handle(info.Code, info.MinSize - 1)) << info.Code;
    }
    EXPECT_TRUE(reached_.empty());
}

TEST_F(RoomDispatcherTest, CodesOutsideTheTableReachNoHandlerAndLeaveATraceLine) {
    std::vector<std::string> trace;
    SetDebugSink([&trace](std::string_view line) { trace.emplace_back(line); });
    for (std::uint32_t code : {8008u, 8010u, 20020u, 0u, 99999u, 8036u}) {
        // 2000 bytes rule out the size as the reason for the refusal.
        EXPECT_FALSE(Handle(code, 2000)) << code;
    }
    SetDebugSink({});
    EXPECT_TRUE(reached_.empty());
    EXPECT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0], "room: code 8008 has no handler");
}

// A code outside the table and a second handler for the same code both throw at registration, so a
// wrong setup shows at start rather than as lost packets.
TEST(RoomDispatcherRules, OnlyTableCodesAndOneHandlerEach) {
    TRoomDispatcher dispatcher;
    EXPECT_THROW(dispatcher.On(8008, [](RoomPacket&) {}), std::logic_error);
    dispatcher.On(8016, [](RoomPacket&) {});
    EXPECT_THROW(dispatcher.On(8016, [](RoomPacket&) {}), std::logic_error);
    EXPECT_TRUE(dispatcher.Has(8016));
    EXPECT_FALSE(dispatcher.Has(8041));
}

// The trace differs from that of an unknown code: it names the packet and says "is not handled".
TEST(RoomDispatcherRules, ATableCodeWithoutAHandlerIsTracedAndIgnored) {
    TRoomDispatcher dispatcher;
    std::vector<std::string> trace;
    SetDebugSink([&trace](std::string_view line) { trace.emplace_back(line); });
    RoomPacket packet = RoomPacketWriter(12, 8016).Take();
    EXPECT_FALSE(dispatcher.Handle(packet));
    SetDebugSink({});
    EXPECT_EQ(trace, std::vector<std::string>{"room: code 8016 (member left) is not handled"});
}

// The read at 5000 in a 12-byte packet does not return to the handler, so the counter stays 0.
// Handle still returns true and lets nothing escape to its caller.
TEST(RoomDispatcherRules, AHandlerReadingPastThePacketIsStoppedThere) {
    TRoomDispatcher dispatcher;
    int after = 0;
    dispatcher.On(8016, [&after](RoomPacket& p) {
        RoomPacketReader(p).U32(5000);
        ++after;
    });
    RoomPacket packet = RoomPacketWriter(12, 8016).Take();
    EXPECT_TRUE(dispatcher.Handle(packet));
    EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace kal::room
