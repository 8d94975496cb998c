/*
 * Drives the private microphone logic through the MicsRig fixture, which supplies a fake view, a
 * clock and the packets that were sent. Deliver hands in a server packet, after which the tests
 * look at the panels, the chat lines and the replies. A view starts with a request that is also
 * entered in the time-out list, and a grant opens the panel. Panels end through their close
 * button, a server packet or leaving the room. The own microphone also involves the sender, whose
 * state decides how its panel closes.
 */
#include <gtest/gtest.h>

#include "MicsRig.h"
#include "chatroom/room/RoomText.h"

namespace kal::room::test {
namespace {

// 20097 for the own user: the owner's private microphone of `type` may be watched.
RoomPacketWriter Granted(std::uint32_t owner, std::uint8_t type) {
    // The length of 31 is exact: the port is the last field, two bytes at 29.
    return RoomPacketWriter(31, 20097)
        .U32(8, kOwnID)
        .U32(20, owner)
        .U8(24, type)
        .U32(25, kRelay)
        .U16(29, 7200);
}

TEST_F(MicsRig, AGrantedViewOpensAndStartsAPrivatePanelTowardsTheRelay) {
    priv.RequestPrivateView(kAlice);
    ASSERT_EQ(SentCodes(), std::vector<std::uint32_t>{20091});
    EXPECT_EQ(sent[0].size(), 33u);
    EXPECT_EQ(RoomPacketReader(sent[0]).U32(26), kAlice);
    // The request waits under its code and the member asked. The grant must take this entry away,
    // or a time-out would be reported for a view that is already open.
    EXPECT_EQ(ctx.OverTime.IndexOf(20091, kAlice), 0);

    Deliver(Granted(kAlice, 2));
    EXPECT_EQ(ctx.OverTime.Count(), 0u);
    FakePanel* panel = Private(kAlice);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->micType, 2);
    EXPECT_TRUE(panel->active);
    EXPECT_FALSE(panel->ownPicture);
    EXPECT_EQ(panel->relayIP, kRelay);
    EXPECT_EQ(panel->relayPort, 7200);
    EXPECT_EQ(panel->registration, 4242u);
    EXPECT_EQ(view.Texts(),
              (std::vector<std::string>{"请求单连操作成功，等待连接中。。。", "单连视频成功！"}));

    view.lines.clear();
    // A repeated grant is answered with a tip, and the panel count stays at one.
    Deliver(Granted(kAlice, 2));
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"你已经打开了该用户的私麦！"});
    EXPECT_EQ(priv.PrivatePanelCount(), 1u);
}

TEST_F(MicsRig, AGrantForAnUnlistedOwnerOpensThePanelWithoutStartingIt) {
    // No request comes first here: the grant alone opens a panel. With no member record for 9999
    // it stays inactive.
    Deliver(Granted(9999, 2));
    ASSERT_TRUE(priv.HasPrivatePanel(9999));
    EXPECT_FALSE(Private(9999)->active);
}

TEST_F(MicsRig, ARefusedViewKeepsTheRequestUntilItsTimeOut) {
    std::vector<std::string> overTime;
    ctx.OverTime.SetOnOverTime([&](const std::string& text) { overTime.push_back(text); });
    priv.RequestPrivateView(kAlice);
    clock.Advance(2000);
    // A zero in byte 24 is the refusal. It adds a line but neither ends nor restarts the waiting
    // request.
    Deliver(RoomPacketWriter(25, 20092).U32(8, kOwnID).U32(20, kAlice).U8(24, 0));
    EXPECT_EQ(view.lines.back().text,
              "用户" + MemberLink(kAlice, "alice", kOwnID) + "拒绝你的单连视频请求");
    // 2000 + 7999 is 9999 ms since the request, one short of the limit. The next single
    // millisecond reaches 10000 and the time-out fires.
    clock.Advance(7999);
    ctx.OverTime.Check();
    EXPECT_TRUE(overTime.empty());
    clock.Advance(1);
    ctx.OverTime.Check();
    EXPECT_EQ(overTime.size(), 1u) << "10 s after asking";
}

TEST_F(MicsRig, FailedRequestsEndWithTheirReason) {
    struct Case {
        std::uint32_t reason;
        std::string tip;
    } cases[] = {{1, "被请求用户已不再线，单连请求操作失败"},
                 {2, "请求对方好友私麦操作失败，请确认自己是否是对方好友"},
                 {3, ""}};
    // Reason 3 has no text, so no line appears, yet the waiting request is removed just as for the
    // others. It is added again on each pass for that reason.
    for (const Case& c : cases) {
        view.lines.clear();
        ctx.OverTime.Add(20091, kBob);
        Deliver(RoomPacketWriter(59, 20090).U32(51, kBob).U32(55, c.reason));
        EXPECT_EQ(ctx.OverTime.Count(), 0u);
        EXPECT_EQ(view.lines.empty() ? "" : view.lines[0].text, c.tip);
    }
}

TEST_F(MicsRig, ClosingAnotherMembersPanelFreesItOnlyOnTheNextTick) {
    Deliver(Granted(kAlice, 3));
    FakePanel* panel = Private(kAlice);
    sent.clear();
    // The handler belongs to the panel that is calling it, so freeing the panel here would destroy
    // code still running. The packet goes out at once and the panel waits for OnTick.
    panel->OnCloseVideo(*panel, kAlice);
    ASSERT_EQ(SentCodes(), std::vector<std::uint32_t>{21098});
    const RoomPacketReader r(sent[0]);
    EXPECT_EQ(r.Size(), 61u);
    EXPECT_EQ(r.U32(8), kOwnID);
    EXPECT_EQ(r.U32(12), kRoomID);
    EXPECT_EQ(r.U32(16), 77u);
    EXPECT_EQ(r.U32(20), 0u) << "no session fields";
    EXPECT_EQ(r.U32(57), kAlice);
    EXPECT_TRUE(priv.HasPrivatePanel(kAlice)) << "never freed inside its own handler";
    EXPECT_FALSE(view.factory.Freed("private1001"));
    priv.OnTick();
    EXPECT_FALSE(priv.HasPrivatePanel(kAlice));
    EXPECT_TRUE(view.factory.Freed("private1001"));
    // The pointer is read after Freed has turned true, so this relies on the factory keeping freed
    // fakes alive.
    EXPECT_TRUE(panel->closed);
    EXPECT_FALSE(panel->active);
}

TEST_F(MicsRig, TheOwnPrivateMicrophoneGetsAPanelWithTheOwnPicture) {
    // The sender has to be running before the microphone arrives. That is what makes the close
    // button below drop the panel on the next tick instead of waiting for the server.
    view.sender.Start(0, "0", kRelay, 7000, 0, "", 0, false);
    MicChanged(kOwnID, kOwnID, 0, 4, -1);
    FakePanel* own = Private(kOwnID);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->ownPicture);
    EXPECT_EQ(own->micType, 4);
    EXPECT_EQ(view.sender.attached, std::vector<TRoomMicPanel*>{own});
    EXPECT_EQ(ctx.OwnUser().MicType(), 4);
    // A change of type from 4 to 2 keeps the panel and updates the user's record.
    MicChanged(kOwnID, kOwnID, 4, 2, -1);
    EXPECT_EQ(priv.PrivatePanelCount(), 1u);
    EXPECT_EQ(ctx.OwnUser().MicType(), 2);

    // Its close button: the sender lets go, the microphone is given back, the panel goes.
    sent.clear();
    own->OnCloseVideo(*own, kOwnID);
    EXPECT_FALSE(view.sender.Sending());
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{30021});
    priv.OnTick();
    EXPECT_FALSE(priv.HasPrivatePanel(kOwnID));
}

TEST_F(MicsRig, ClosingTheOwnPanelWhileNotSendingKeepsItUntilTheServerSaysSo) {
    // The sender was not started here. The close button still gives the microphone back with
    // 30021, but does not mark the panel for removal, so a tick leaves it alone.
    MicChanged(kOwnID, kOwnID, 0, 3, -1);
    FakePanel* own = Private(kOwnID);
    sent.clear();
    own->OnCloseVideo(*own, kOwnID);
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{30021});
    priv.OnTick();
    EXPECT_TRUE(priv.HasPrivatePanel(kOwnID));
    // The server's notice removes the panel directly, with no tick needed, since no panel handler
    // is running.
    MicLeft(kOwnID, kOwnID, -1, 0);
    EXPECT_FALSE(priv.HasPrivatePanel(kOwnID));
}

TEST_F(MicsRig, TheOwnerOfAConfirmTypeMicrophoneIsAskedAndAnswers) {
    // Three requests arrive and one question is asked. The first comes before the own type is 4,
    // the second has zero in byte 32, and the third meets both conditions.
    Deliver(RoomPacketWriter(33, 20091).U32(26, kBob).U8(32, 1));
    EXPECT_TRUE(view.reqVideo.empty()) << "only with the own type 4";
    MicChanged(kOwnID, kOwnID, 0, 4, -1);
    Deliver(RoomPacketWriter(33, 20091).U32(26, kBob).U8(32, 0));
    Deliver(RoomPacketWriter(33, 20091).U32(26, kBob).U8(32, 1));
    EXPECT_EQ(view.reqVideo, std::vector<std::string>{"1002 bob"});
    sent.clear();
    priv.AnswerReqVideo(kBob, "bob", true);
    ASSERT_EQ(sent.size(), 1u);
    const RoomPacketReader r(sent[0]);
    EXPECT_EQ(r.Size(), 25u);
    // The answer uses the same code as the refusal received in an earlier test, with byte 24 set
    // to 1 for yes.
    EXPECT_EQ(RoomCodeOf(sent[0]), 20092u);
    EXPECT_EQ(r.U32(8), kOwnID);
    EXPECT_EQ(r.U32(12), kRoomID);
    EXPECT_EQ(r.U32(16), 77u);
    EXPECT_EQ(r.U32(20), kBob);
    EXPECT_EQ(r.U8(24), 1);
}

TEST_F(MicsRig, AManagerClosingAPrivateMicrophoneIsToldByWhoIsInvolved) {
    // The wording depends on whether the own user is the owner, the operator or neither. The two
    // cases that involve the own user go to the private pane, the other to the public one.
    struct Case {
        std::uint32_t op, owner;
        std::string line;
        int pane;
    } cases[] = {
        {kBob, kOwnID, "你被 bob(1002) 抱下私麦!", kPrivatePane},
        {kOwnID, kAlice, "用户 alice(1001) 被你抱下私麦!", kPrivatePane},
        {kBob, kAlice, "用户 alice(1001) 被用户 bob(1002) 抱下私麦!", kPublicPane},
        {9999, kAlice, "", 0},  // an unlisted operator: no line
    };
    for (const Case& c : cases) {
        view.lines.clear();
        Listed(c.owner).SetMicType(3);
        Deliver(Granted(c.owner, 3));
        // The grant writes lines of its own, which must be gone before the closing line is
        // counted.
        view.lines.clear();
        Deliver(RoomPacketWriter(24, 8032).U32(8, c.op).U32(16, c.owner).U32(20, 0));
        if (c.line.empty()) {
            EXPECT_TRUE(view.lines.empty());
        } else {
            ASSERT_EQ(view.lines.size(), 1u);
            EXPECT_EQ(view.lines[0].text, c.line);
            EXPECT_EQ(view.lines[0].pane, c.pane);
        }
        // The panel closes and the type returns to 0 in the unlisted operator's case too; only the
        // line is left out.
        EXPECT_FALSE(priv.HasPrivatePanel(c.owner));
        EXPECT_EQ(Listed(c.owner).MicType(), 0);
    }
}

TEST_F(MicsRig, AFailedManagerCloseTipsOnlyTheOperatorAndChangesNothing) {
    Deliver(Granted(kAlice, 3));
    view.lines.clear();
    // A nonzero value at 20 is a failure. The own user as operator gets the tip for 4, while the
    // failure of another operator adds no line, so two packets leave one.
    Deliver(RoomPacketWriter(24, 8032).U32(8, kOwnID).U32(16, kAlice).U32(20, 4));
    Deliver(RoomPacketWriter(24, 8032).U32(8, kBob).U32(16, kAlice).U32(20, 2));
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0].text, "不能操作与自己权限相等或者比自己权限高的用户");
    EXPECT_EQ(view.lines[0].kind, 1);
    EXPECT_TRUE(priv.HasPrivatePanel(kAlice));
}

TEST_F(MicsRig, TheEndsOfAViewCloseItsPanel) {
    Deliver(Granted(kAlice, 2));
    view.lines.clear();
    Deliver(RoomPacketWriter(30, 21099).U32(8, kOwnID).U32(26, kAlice));
    EXPECT_FALSE(priv.HasPrivatePanel(kAlice));
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"用户 alice(1001) 禁止你观看他(她)的私麦"});

    Deliver(Granted(kBob, 5));
    view.lines.clear();
    RoomPacketWriter w(92, 19013);
    // The name holds markup and a line break. It comes out as ibob: the angle brackets, the break
    // and the x after it are gone.
    w.U32(8, kOwnID).U32(57, kBob).U8(61, 9).Bytes(62, std::string("<i>bob\nx"));
    RoomPacket p = w.Data();
    // The packet is passed directly, not through Deliver, so that its bytes can be looked at
    // afterwards. The length byte must have gone from 9 to 4 to match the cleaned name.
    dispatcher.Handle(p);
    EXPECT_FALSE(priv.HasPrivatePanel(kBob));
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{"用户因虚拟币不够而无法继续观看ibob[1002的收费私麦"});
    EXPECT_EQ(p[61], 4) << "cleaned in place";
}

TEST_F(MicsRig, AViewerWhoCannotBeForbiddenIsNamed) {
    RoomPacketWriter w(55, 21100);
    w.U32(16, 1).U32(20, kBob).U8(24, 3).Bytes(25, std::string("bob"));
    Deliver(w);
    // With zero at 16 the same code adds no line. The 21098 after it is accepted as handled and is
    // silent too, which leaves the single line from the first packet.
    Deliver(RoomPacketWriter(55, 21100).U32(16, 0).U32(20, kBob));
    EXPECT_TRUE(Deliver(RoomPacketWriter(61, 21098).U32(57, kBob)));
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{"[提示]:您不能禁止用户 bob(1002) 观看您的私麦"});
}

TEST_F(MicsRig, LeavingTheRoomClosesEveryPrivatePanelAndGivesTheOwnMicrophoneBack) {
    view.sender.Start(0, "0", kRelay, 7000, 0, "", 0, false);
    Deliver(Granted(kAlice, 2));
    MicChanged(kOwnID, kOwnID, 0, 2, -1);
    sent.clear();
    // Both parts are told to leave, yet the own microphone may be given back just once. Panels are
    // freed right here, because no tick can be counted on after leaving.
    mics.OnLeave();
    priv.OnLeave();
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{30021});
    EXPECT_EQ(priv.PrivatePanelCount(), 0u);
    EXPECT_TRUE(view.factory.Freed("private1001"));
    EXPECT_TRUE(view.factory.Freed("private1"));
    EXPECT_FALSE(view.sender.Sending());
}

TEST_F(MicsRig, ThePlayAudioSwitchTurnsEveryPanelsAudio) {
    Deliver(Granted(kAlice, 2));
    // Bob's public microphone is in slot 0. The room switch has to reach his slot, the private
    // panel and also the slots that nobody uses.
    MicChanged(kBob, kBob, 0, 1, 0);
    mics.SetPlayAudio(false);
    EXPECT_FALSE(Private(kAlice)->audioOn);
    EXPECT_FALSE(Slot(0)->audioOn);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(mics.MicAudioOn(s));
    mics.SetPlayAudio(true);
    EXPECT_TRUE(Private(kAlice)->audioOn);
    EXPECT_TRUE(Slot(3)->audioOn);

    // A private panel's own switch turns that panel only.
    Private(kAlice)->OnVideoSwitch(*Private(kAlice), kAlice, false, "", -1);
    EXPECT_FALSE(Private(kAlice)->videoOn);
    EXPECT_TRUE(mics.MicVideoOn(0));
}

}  // namespace
}  // namespace kal::room::test
