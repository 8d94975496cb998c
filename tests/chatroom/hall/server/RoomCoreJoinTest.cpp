#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/hall/server/OneRoomWorld.h"
#include "chatroom/hall/server/PeerClient.h"
#include "chatroom/room/RoomChannel.h"
#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomCore.h"
#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomView.h"
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

// The chat lines a room window is given; its chat target.
class ChatView : public room::TRoomView {
public:
    std::uint32_t ChatTargetID() const override { return Target; }
    bool AskOkCancel(const std::string&, const std::string&) override { return true; }
    std::uint32_t Target = 0;
    void AddPublicChat(const room::TChatLine& line) override { Lines.push_back(line); }
    void AddPrivateChat(const room::TChatLine& line) override { Lines.push_back(line); }
    std::vector<room::TChatLine> Lines;
};

// One room window's logic as the program runs it: the core with every area, its acknowledged
// channel, on the test's clock.
struct RoomClient {
    RoomClient(const FakeClock& clock, const HallServerPorts& ports) : channel(clock) {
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
        channel.SetReceiver(
            [this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                   std::size_t length) { core->OnRoomUdpReceive(ip, port, data, length); });
    }
    ~RoomClient() { channel.Deactivate(); }
    room::TRoomContext& Ctx() { return core->Context(); }

    room::TEncrypt cipher;
    room::TkalChatCFG config;
    room::TkalTypeCFG levels;
    ChatView view;
    room::TPackUdpRoomChannel channel;
    std::unique_ptr<room::TRoomCore> core;
};

// The room logic of the program against the scripted room server: what the client sends passes
// the server's checks of the wire, and what the server hands out comes back in the headers.
class RoomCoreJoinTest : public ::testing::Test {
protected:
    // The hall's way in (20010 on the room's line, its answer prepared as the hall does it),
    // then the room entered.
    std::unique_ptr<RoomClient> Enter(std::uint32_t id) {
        PeerClient hall;
        ByteWriter entry(88);
        entry.U32(kHallMagic).U32(20010).U32(id).U32(kRoom).U32(4700 + id % 100);
        Gbk::WriteShort(entry, "0123456789abcdef0123456789abcdef", 32);
        hall.Send(server, HallPort::Room3, entry.Take());
        const auto got = hall.Next();
        if (!got) return nullptr;
        auto admitted = room::hall::ReadEnterRoomAnswer(got->bytes);
        if (!admitted) return nullptr;
        room::hall::PrepareRoomRecord(admitted->Room, server.Ip());
        auto client = std::make_unique<RoomClient>(clock, server.Ports());
        if (!client->core->EnterRoom(admitted->Self, admitted->Room)) return nullptr;
        clients.push_back(client.get());
        return client;
    }

    // Pump ticks of every entered client until `done` holds (packets arrive on the channels'
    // threads).
    template <class Pred>
    bool PumpUntil(Pred done) {
        return WaitFor([&] {
            clock.Advance(room::TRoomCore::kPumpInterval);
            for (RoomClient* c : clients) c->core->OnTimer(clock.Now());
            return done();
        });
    }

    // Pump ticks over `ms` of the clock.
    void PumpFor(std::uint32_t ms) {
        for (std::uint32_t t = 0; t < ms; t += room::TRoomCore::kPumpInterval) {
            clock.Advance(room::TRoomCore::kPumpInterval);
            for (RoomClient* c : clients) c->core->OnTimer(clock.Now());
        }
    }

    void ExpectNoViolations() {
        const auto v = server.Violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }

    TestKeys keys;
    RoomServer server{OneRoomWorld()};
    FakeClock clock{1000};
    std::vector<RoomClient*> clients;
};

TEST_F(RoomCoreJoinTest, TheCoreJoinsKeepsAliveWithTheHandedOutSessionAndLeavesWithoutAFault) {
    const auto a = Enter(30001);
    ASSERT_TRUE(a);
    ASSERT_TRUE(server.WaitForRequest(20013, 1, 10s));
    EXPECT_EQ(server.ClientLine(30001), HallPort::Room3);
    auto& ctx = a->Ctx();
    ASSERT_TRUE(PumpUntil([&] { return ctx.Members.Exists(kScripted); }));
    EXPECT_EQ(ctx.SessionValue, 8001u);
    EXPECT_EQ(ctx.SessionWord, 81u);
    EXPECT_TRUE(ctx.Members.Exists(30001));

    // The 1001st tick after entering sends the keep-alive, with the session; its answer is
    // heard.
    for (int i = a->core->KeepAliveTag(); i <= room::TRoomCore::kKeepAliveTicks; ++i) {
        clock.Advance(room::TRoomCore::kPumpInterval);
        a->core->OnTimer(clock.Now());
    }
    const std::uint32_t sentAt = clock.Now();
    ASSERT_TRUE(server.WaitForRequest(10021, 1, 10s));
    ASSERT_TRUE(PumpUntil([&] { return a->core->LastHeardTick() >= sentAt; }));

    a->core->Leave();
    ASSERT_TRUE(server.WaitForRequest(20015, 1, 10s));
    EXPECT_FALSE(server.Member(30001));
    ExpectNoViolations();
}

TEST_F(RoomCoreJoinTest, TwoCoresSeeEachOtherComeChatAndGo) {
    const auto a = Enter(30001);
    ASSERT_TRUE(a);
    ASSERT_TRUE(PumpUntil([&] { return a->Ctx().Members.Exists(kScripted); }));
    const auto b = Enter(30002);
    ASSERT_TRUE(b);
    ASSERT_TRUE(PumpUntil(
        [&] { return a->Ctx().Members.Exists(30002) && b->Ctx().Members.Exists(30001); }));

    room::TChatToSend chat;
    chat.SenderID = 30001;
    chat.TargetID = 0;
    chat.Html = "大家好";
    chat.FontName = "宋体";
    chat.FontSize = 10;
    a->Ctx().MembersArea->OnSendChat(chat);
    ASSERT_TRUE(PumpUntil([&] { return !b->view.Lines.empty(); }));
    EXPECT_EQ(b->view.Lines[0].SenderID, 30001u);
    EXPECT_EQ(b->view.Lines[0].TargetID, 0u);
    EXPECT_NE(b->view.Lines[0].Html.find("大家好"), std::string::npos);

    b->core->Leave();
    ASSERT_TRUE(PumpUntil([&] { return !a->Ctx().Members.Exists(30002); }));
    ExpectNoViolations();
}

// Every command the room logic sends on its own, from an owner to a member, passes the server's
// checks of the wire: both sides read the same layouts, each written from the wire alone.
TEST_F(RoomCoreJoinTest, TheRoomLogicsCommandsPassTheServersChecksOfTheWire) {
    server.UpdateRooms([](RoomWorld& w) {
        w.accounts[30001] = RoomMemberBuilder(30001)
                                .Nick("房主")
                                .Coins(100000)
                                .GiftValue(50)
                                .Level(RoomMemberBuilder::Owner())
                                .Build();
        // On the public microphone: the member list makes the logic ask for his data (20120).
        auto& scripted = w.rooms.at(kRoom).members.at(0);
        scripted.slot = 0;
        PutU8(scripted.record, roomuser::kMicType, 1);
    });
    const auto a = Enter(30001);
    ASSERT_TRUE(a);
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount(20120) == 1; }));
    const auto b = Enter(30002);
    ASSERT_TRUE(b);
    ASSERT_TRUE(PumpUntil([&] { return a->Ctx().Members.Exists(30002); }));
    a->view.Target = 30002;
    PumpFor(6000);  // past the spacing of fun words and dice after entering
    ExpectNoViolations();
    auto& ctx = a->Ctx();
    const room::TLoudspeakerBlock block;
    struct Case {
        std::uint32_t code;
        std::function<void()> send;
        // What the logic must have taken in from earlier answers before it sends (may be null).
        std::function<bool()> ready = nullptr;
    };
    const Case cases[] = {
        {20022, [&] { ctx.MembersArea->OnSelectFunWord(30002, "成员", 5); }},
        {19001, [&] { ctx.MembersArea->RequestUserInfo(30002); }},
        {30001, [&] { ctx.MicsArea->ReqMic(6); }},
        {30021, [&] { ctx.MicsArea->ReleaseOwnMic(); },
         [&] { return ctx.OwnUser().MicType() == 6; }},
        {30031, [&] { ctx.MicsArea->PutOnMic(30002); }},
        {30033, [&] { ctx.MicsArea->AddMicTime(30002); }},
        {30011, [&] { ctx.MicsArea->TakeOffMic(30002); }},
        {20020, [&] { ctx.GiftsArea->GiveGift(3, 2); }},
        {20030, [&] { ctx.GiftsArea->SendExchange(10, "secret"); }},
        {19111, [&] { ctx.ManageArea->SendMute(30002, false); }},
        {19017, [&] { ctx.ManageArea->SendAddTempManager(30002); }},
        {19018, [&] { ctx.ManageArea->SendAddManager(30002); }},
        {19009, [&] { ctx.ManageArea->SendAddressRequest(30002); }},
        {80012, [&] { ctx.ManageArea->SendManagerOperation(1, 30002); }},
        {80001, [&] { ctx.ManageArea->OnRoomMng(); }},
        {80004, [&] { ctx.ManageArea->RequestBlackUsers(); }},
        {80007, [&] { ctx.ManageArea->RequestBlackIPs(); }},
        {80010, [&] { ctx.ManageArea->RequestManagers(); }},
        {80025, [&] { ctx.ManageArea->RequestTempManagers(); }},
        {80014, [&] { ctx.ManageArea->ModifyWelcomeStyle("font: 12pt"); }},
        {10187, [&] { ctx.ManageArea->SendRoomNotice("今晚八点开唱"); }},
        {81018, [&] { ctx.ManageArea->SendLoudspeaker(block, "大家好"); }},
        {81041, [&] { ctx.ManageArea->OnDice(); }},
        {80006, [&] { ctx.CommandsArea->RoomMngOperate(11, "30002"); }},
        {80009, [&] { ctx.CommandsArea->RoomMngOperate(21, "192.0.2.7"); }},
        {80015, [&] { ctx.CommandsArea->RoomMngOperate(51, "30002"); }},
        {80027, [&] { ctx.CommandsArea->RoomMngOperate(42, "30002"); }},
        {19019, [&] { ctx.CommandsArea->OnCollectRoom(); }},
        {80021, [&] { ctx.CommandsArea->OnSealRoom(); }},
        {80003, [&] { ctx.ManageArea->ApplyRoomSettings(room::SettingsFromRoom(ctx.RoomInfo)); }},
        {19003, [&] { ctx.ManageArea->SendKick(30002, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.ready) {
            ASSERT_TRUE(PumpUntil(c.ready));
        }
        server.ClearRecords();
        c.send();
        ASSERT_TRUE(PumpUntil([&] { return server.RequestCount(c.code) == 1; }));
        const auto v = server.Violations();
        EXPECT_TRUE(v.empty()) << v.front();
    }
}

}  // namespace
}  // namespace kal::test
