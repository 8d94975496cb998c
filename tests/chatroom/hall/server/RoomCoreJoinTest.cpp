#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/hall/server/PeerClient.h"
#include "chatroom/room/RoomCore.h"
#include "chatroom/room/RoomView.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRoom = 205;
constexpr std::uint32_t kOwn = 30001;

// The room window's channel as the program runs it: our acknowledged channel, its receive event
// into the core's receive path.
class PackUdpRoomChannel : public room::TRoomChannel {
public:
    PackUdpRoomChannel() {
        udp_.OnRecv = [this](TPackUdp&, std::uint32_t from, std::uint16_t port,
                             const std::uint8_t* buf, std::size_t len) {
            if (core != nullptr) core->OnRoomUdpReceive(from, port, buf, len);
        };
    }
    ~PackUdpRoomChannel() override { udp_.SetActive(false); }
    void Send(std::uint32_t address, std::uint16_t port, const room::hall::Bytes& sealed) override {
        udp_.SendBuf(address, port, sealed.data(), sealed.size(), true);
    }
    void Poll(std::uint32_t now) override { udp_.OnResendTimer(now); }
    void Activate() override { udp_.SetActive(true); }
    void Deactivate() override { udp_.SetActive(false); }

    room::TRoomCore* core = nullptr;

private:
    TPackUdp udp_{TPackUdp::kChatRoomSends};
};

struct TestKeys {
    TestKeys() { Keys::SetFile(KAL_TEST_KEYS); }
    ~TestKeys() { Keys::SetFile({}); }
};

// The room logic of the program against the scripted room server: what the client sends passes
// the server's checks of the wire, and what the server hands out comes back in the headers.
class RoomCoreJoinTest : public ::testing::Test {
protected:
    static RoomWorld World() {
        RoomWorld world;
        RoomInfoScript room;
        room.id = kRoom;
        room.portSelector = 3;
        world.rooms[kRoom].record = room.Build();
        RoomMember scripted;
        scripted.record = RoomMemberBuilder(40001).Nick("老张").Build();
        world.rooms[kRoom].members.push_back(scripted);
        return world;
    }

    // The hall's way in: 20010 on the room's line, its answer prepared as the hall does.
    std::optional<room::hall::EnterRoomAnswer> Admit() {
        PeerClient hall;
        ByteWriter entry(88);
        entry.U32(kHallMagic).U32(20010).U32(kOwn).U32(kRoom).U32(4711);
        Gbk::WriteShort(entry, "0123456789abcdef0123456789abcdef", 32);
        hall.Send(server, HallPort::Room3, entry.Take());
        const auto got = hall.Next();
        if (!got) return std::nullopt;
        auto answer = room::hall::ReadEnterRoomAnswer(got->bytes);
        if (answer) room::hall::PrepareRoomRecord(answer->Room, server.Ip());
        return answer;
    }

    // Pump ticks until `done` holds (packets arrive on the channel's thread).
    template <class Pred>
    bool PumpUntil(Pred done) {
        return WaitFor([&] {
            clock.Advance(room::TRoomCore::kPumpInterval);
            core->OnTimer(clock.Now());
            return done();
        });
    }

    TestKeys keys;
    RoomServer server{World()};
    FakeClock clock{1000};
    room::TEncrypt cipher;
    room::TkalChatCFG config;
    room::TkalTypeCFG levels;
    room::TRoomView view;
    PackUdpRoomChannel channel;
    std::unique_ptr<room::TRoomCore> core;
};

TEST_F(RoomCoreJoinTest, TheCoreJoinsKeepsAliveWithTheHandedOutSessionAndLeavesWithoutAFault) {
    const auto ports = server.Ports();
    config.PortRoom1 = ports.room1;
    config.PortRoom2 = ports.room2;
    config.PortRoom3 = ports.room3;
    core = std::make_unique<room::TRoomCore>(
        room::TRoomCore::Options{view,
                                 channel,
                                 cipher,
                                 config,
                                 levels,
                                 clock,
                                 [] { return std::string("00A0C9112233"); },
                                 {}});
    channel.core = core.get();
    const auto admitted = Admit();
    ASSERT_TRUE(admitted);
    ASSERT_TRUE(core->EnterRoom(admitted->Self, admitted->Room));

    ASSERT_TRUE(server.WaitForRequest(20013, 1, 10s));
    const auto line = server.ClientLine(kOwn);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, HallPort::Room3);
    auto& ctx = core->Context();
    ASSERT_TRUE(PumpUntil([&] { return ctx.SessionValue != 0; }));
    EXPECT_EQ(ctx.SessionValue, 8001u);
    EXPECT_EQ(ctx.SessionWord, 81u);

    // The 1001st tick after entering sends the keep-alive, with the session.
    const int ticksSoFar = core->KeepAliveTag();
    for (int i = ticksSoFar; i <= room::TRoomCore::kKeepAliveTicks; ++i) {
        clock.Advance(room::TRoomCore::kPumpInterval);
        core->OnTimer(clock.Now());
    }
    const std::uint32_t sentAt = clock.Now();
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    // Its answer 10022 is heard.
    ASSERT_TRUE(PumpUntil([&] { return core->LastHeardTick() >= sentAt; }));

    core->Leave();
    ASSERT_TRUE(server.WaitForRequest(20015, 1, 10s));
    EXPECT_FALSE(server.Member(kOwn));
    const auto v = server.Violations();
    EXPECT_TRUE(v.empty()) << v.front();
}

}  // namespace
}  // namespace kal::test
