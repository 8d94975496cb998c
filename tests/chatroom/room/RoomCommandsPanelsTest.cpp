/*
 * Drives the room commands together with the microphone areas, using fake panels that count
 * recordings and keep the remaining time they are given. Input comes in three ways: callbacks
 * fired on a panel, packets delivered as if received, and ticks of a clock the test moves by hand.
 * Results are read from the panels, the member records, the sent packets and the lines shown in
 * the view.
 */
#include <gtest/gtest.h>

#include "chatroom/room/RoomCommands.h"
#include "tests/chatroom/room/MicsRig.h"

// The room window's commands on the microphone panels: recording and the microphone time
// countdown, with the microphone areas and their fake panels.
namespace kal::room::test {
namespace {

class RoomCommandsPanels : public MicsRig {
protected:
    // The base rig is set up first, as the commands work on its context, view and dispatcher. They
    // are then registered for packets and told that the room was entered.
    void SetUp() override {
        MicsRig::SetUp();
        ctx.CommandsArea = &commands;
        commands.Register(dispatcher);
        commands.OnEnter();
    }
    // One pump tick `ms` later.
    void Tick(std::uint32_t ms) {
        // The clock moves first, so that OnTick already sees the later time.
        clock.Advance(ms);
        commands.OnTick();
    }

    TRoomCommands commands{ctx, view};
};

TEST_F(RoomCommandsPanels, TheCountdownMovesTheUsedTimeAndShowsWhatIsLeftEvery200Ms) {
    MicChanged(kAlice, kAlice, 0, 1, 1);
    MicChanged(kBob, kBob, 0, 1, 2);
    ASSERT_TRUE(Slot(1)->Active());
    Listed(kAlice).SetMicTimeAllowed(60000);
    Listed(kAlice).SetMicTimeUsed(0);
    Listed(kBob).SetMicTimeAllowed(0xFFFFFFFFu);  // no limit
    Listed(kBob).SetMicTimeUsed(0);
    // An arbitrary mark: if the countdown touched the panel of a member without a limit, -7 would
    // be overwritten.
    Slot(2)->canUser = -7;

    Tick(150);
    EXPECT_EQ(Listed(kAlice).MicTimeUsed(), 0u);
    // After 150 ms nothing is booked. At 150 + 90 = 240 the 200 ms step is passed and the full 240
    // is booked, not just 200. The next 30 + 200 = 230 bring the used time to 470.
    Tick(90);
    EXPECT_EQ(Listed(kAlice).MicTimeUsed(), 240u);
    EXPECT_EQ(Slot(1)->canUser, 60000 - 240);
    Tick(30);
    Tick(200);
    EXPECT_EQ(Listed(kAlice).MicTimeUsed(), 470u);
    EXPECT_EQ(Slot(1)->canUser, 60000 - 470);
    EXPECT_EQ(Listed(kBob).MicTimeUsed(), 0u);
    EXPECT_EQ(Slot(2)->canUser, -7);
}

TEST_F(RoomCommandsPanels, TheOwnPanelRecordsAtOnceAndAnotherMembersIsAskedFor) {
    MicChanged(kAlice, kAlice, 0, 1, 1);
    FakePanel& panel = *Slot(1);
    ASSERT_TRUE(panel.OnReqRecordAV);
    // A request for the own id starts the panel directly and sends nothing; one for another member
    // sends 81014 and leaves the start to the answer.
    panel.OnReqRecordAV(panel, kOwnID, "me", true);
    EXPECT_EQ(panel.records, 1);
    EXPECT_TRUE(SentWithCode(81014).empty());

    panel.OnReqRecordAV(panel, kAlice, "alice", true);
    const auto asked = SentWithCode(81014);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].size(), 30u);
    EXPECT_EQ(RoomPacketReader(asked[0]).U32(26), kAlice);
    EXPECT_EQ(view.lines.back().text,
              "你请求录制用户alice<a href=\"link[1001]\">[1001]</a>的视频，请等待应答！");
}

TEST_F(RoomCommandsPanels, AnAcceptedRecordingStartsOnThePanelShowingTheMember) {
    MicChanged(kAlice, kAlice, 0, 1, 1);
    // Offset 8 names the requester, here the own user, offset 21 the member to record, and the 1
    // at offset 25 means accepted.
    Deliver(In(81015, 26).U32(8, kOwnID).U8(20, 1).U32(21, kAlice).U8(25, 1));
    EXPECT_EQ(Slot(1)->records, 1);
    EXPECT_EQ(Slot(0)->records, 0);
}

TEST_F(RoomCommandsPanels, SavedPicturesAndRecordingsAreNamed) {
    FakePanel& panel = *Slot(0);
    // Angle brackets in a path must be shown escaped, because the line is HTML.
    panel.OnCaptureVideo(panel, kAlice, "/tmp/a<b>.jpg", true);
    panel.OnRecordAV(panel, kAlice, "/tmp/r.avi", true);
    panel.OnRecordAV(panel, kAlice, "/tmp/r.avi", false);
    // Three callbacks give two lines: the recording callback with true shows nothing, the one with
    // false names the file.
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[0].prefix, "提示:");
    EXPECT_EQ(view.lines[0].text, "你抓的图片被保存在 /tmp/a&lt;b&gt;.jpg");
    EXPECT_EQ(view.lines[1].text, "提示：你的录像文件被保存在 /tmp/r.avi");
}

TEST_F(RoomCommandsPanels, APrivateViewIsAskedForOnlyWhereItCanBeHad) {
    // The own level is held both in SelfInfo and in the member list, so both are set to agree.
    ctx.SelfInfo.Level().SetId(kRegisteredLevel);
    ctx.Members.Find(kOwnID)->Level().SetId(kRegisteredLevel);
    struct Case {
        std::uint8_t micType;
        const char* tip;  // nullptr: 20091 sent
    };
    // Each row sets the microphone type of the other member. A tip means that the request is
    // refused on the spot, and nullptr that it goes out as 20091.
    for (const Case& c : {Case{mt_ChePriMic, "您是注册用户，不能连接需确认可连接的麦！"},
                          Case{mt_PubMic, "该用户已经上了公麦！"}, Case{mt_AllPriMic, nullptr}}) {
        Listed(kAlice).SetMicType(c.micType);
        view.lines.clear();
        sent.clear();
        commands.UserMenuClick(kAlice, smeReqVideo);
        if (c.tip) {
            EXPECT_TRUE(SentWithCode(20091).empty()) << int(c.micType);
            ASSERT_FALSE(view.lines.empty());
            EXPECT_EQ(view.lines.back().text, c.tip);
        } else {
            EXPECT_EQ(SentWithCode(20091).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kal::room::test
