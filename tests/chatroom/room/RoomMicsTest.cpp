/*
 * Drives TRoomMics on a rig with a recorded view, a fake sender and fake slot panels, and checks
 * the microphone handling piece by piece. Packets go in through the dispatcher or the rig's
 * helpers, and user actions through the methods of mics or the callbacks of a panel. The results
 * are read from the sent packets, the shown lines, the panels and the member records, which have
 * to agree with each other. Tests that look at one step clear the recorded lines or packets just
 * before it. OwnMicrophone adds a data folder of its own for the camera setting.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "MicsRig.h"
#include "avengine/kalMixer.h"
#include "chatroom/room/RoomCodes.h"
#include "chatroom/room/RoomText.h"
#include "platform/base/Folders.h"
#include "tests/support/FakeMixer.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// Expected names are built with MemberLink as the own user sees them, so the tests do not spell
// out the link's markup.
std::string Link(std::uint32_t id, const std::string& nick) { return MemberLink(id, nick, kOwnID); }

TEST_F(MicsRig, EnteringMakesFourSlotPanelsCaptionedByTheirOpenBits) {
    ASSERT_EQ(view.factory.made.size(), 4u);
    // Only slot 3 starts closed. The audio and video switches are on for all four slots whatever
    // the open bit says.
    const bool open[] = {true, true, true, false};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(Slot(s)->position, s);
        EXPECT_EQ(Slot(s)->micType, 1);
        EXPECT_EQ(Slot(s)->captionOpen, open[s]) << "slot " << s;
        EXPECT_TRUE(mics.MicAudioOn(s));
        EXPECT_TRUE(mics.MicVideoOn(s));
    }
    EXPECT_EQ(mics.OwnMicSlot(), -1);
    EXPECT_FALSE(mics.SendAudio());
    EXPECT_TRUE(mics.PlayAudio());
}

TEST_F(MicsRig, AMicrophoneRequestNeedsTheRightsBitOfItsType) {
    // The bit for a type is 1 << type: 0x02 for type 1, 0x04 for 2, 0x20 for 5 and 0x40 for 6.
    // Type 8 would need 0x100, which a byte cannot hold, so even 0xFF refuses it. Type 0 is not a
    // request at all and gets a tip of its own.
    struct Case {
        std::uint8_t levelRights, roleRights;
        int type;
        bool feeOk;
        bool sent;
        std::string tip;
    } cases[] = {
        {0x02, 0x00, 1, false, true, ""},
        {0x00, 0x02, 1, false, true, ""},  // the role's byte counts as much as the level's
        {0x40, 0x00, 6, false, true, ""},
        {0x04, 0x00, 2, false, true, ""},
        {0x02, 0x00, 6, false, false, "您的权限不够！"},
        {0x00, 0x00, 1, false, false, "您的权限不够！"},
        {0xFF, 0xFF, 8, false, false, "您的权限不够！"},  // no type 8
        {0x20, 0x00, 5, true, true, ""},
        {0x20, 0x00, 5, false, false, ""},  // the paid dialog cancelled
        {0x00, 0x00, 0, false, false, "你没有上麦,不能下麦！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        sent.clear();
        view.lines.clear();
        // A request left over from the case before would still be pending, and the new one would
        // not be at index 0.
        ctx.OverTime.Clear();
        Listed(kOwnID).Level().SetMicRights(c.levelRights);
        Listed(kOwnID).Role().SetMicRights(c.roleRights);
        view.feeOk = c.feeOk;
        view.feeGift = 7;
        view.feeCount = 3;
        mics.ReqMic(c.type);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const RoomPacketReader r(sent[0]);
            EXPECT_EQ(r.Size(), 31u);
            EXPECT_EQ(RoomCodeOf(sent[0]), 30001u);
            EXPECT_EQ(r.U32(8), kOwnID);
            EXPECT_EQ(r.U32(12), kRoomID);
            EXPECT_EQ(r.U8(26), c.type);
            // The gift and its count are set in the view for every case, but only the paid type 5
            // may carry them.
            EXPECT_EQ(r.U16(27), c.type == 5 ? 7 : 0);
            EXPECT_EQ(r.U16(29), c.type == 5 ? 3 : 0);
            // A sent request stays in the pending list under its code and the own id until the
            // answer arrives.
            EXPECT_EQ(ctx.OverTime.IndexOf(30001, kOwnID), 0);
        }
        EXPECT_EQ(view.lines.empty() ? "" : view.lines[0].text, c.tip);
    }
}

// AVSet.ini in a data folder of the test's own, with the camera the own sender must use.
class OwnMicrophone : public MicsRig {
protected:
    // The folder, its AVSet.ini and the variable have to be in place before the rig is set up, so
    // that anything it reads from the data folder comes from here.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kal-mics-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        if (const char* v = std::getenv("KAL_DATA_DIR")) saved_ = v;
        ::setenv("KAL_DATA_DIR", dir_.c_str(), 1);
        std::ofstream(dir_ / "AVSet.ini") << "[AVSet]\nVideoDrvIndex=3\n";
        MicsRig::SetUp();
    }
    void TearDown() override {
        // An empty saved_ means there was no value to restore, so the variable is removed rather
        // than set to an empty string.
        saved_.empty() ? ::unsetenv("KAL_DATA_DIR") : ::setenv("KAL_DATA_DIR", saved_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // 11107 then 8033 for the own user on `slot`.
    void TakeOwnSlot(int slot) {
        // Stands in for ReqMic: it gives 11107 a pending request to end, without sending a packet.
        ctx.OverTime.Add(30001, kOwnID);
        Deliver(In(11107, 43).U32(32, kOwnID).U8(36, 1).U32(37, kRelay).U16(41, 7000));
        MicChanged(kOwnID, kOwnID, 0, 1, static_cast<std::int16_t>(slot));
    }

    fs::path dir_;
    std::string saved_;
};

TEST_F(OwnMicrophone, GrantedSlotTwoStartsTheSenderAndShowsTheOwnPictureThere) {
    TakeOwnSlot(2);
    EXPECT_EQ(ctx.OverTime.Count(), 0u) << "11107 ends the request";
    ASSERT_EQ(view.sender.starts.size(), 1u);
    const FakeSender::StartCall& s = view.sender.starts[0];
    EXPECT_EQ(s.userId, 0u);
    EXPECT_EQ(s.nick, "0");
    EXPECT_EQ(s.ip, kRelay);
    EXPECT_EQ(s.port, 7000);
    EXPECT_EQ(s.camera, 3) << "the camera of AVSet.ini";
    EXPECT_EQ(s.file, "");
    EXPECT_EQ(s.registration, 4242u);
    // The sender starts with its picture paused. StartVideo(true) is what lifts the pause, as the
    // test of the own video switch shows.
    EXPECT_TRUE(view.sender.paused);
    EXPECT_FALSE(view.sender.audio) << "the send-audio switch is off on entering";

    FakePanel* panel = Slot(2);
    EXPECT_TRUE(panel->active);
    EXPECT_EQ(panel->user.UserID, kOwnID);
    EXPECT_TRUE(panel->ownPicture);
    // The own picture comes from the sender, so the slot's panel has to be attached to it as well
    // as made active.
    EXPECT_EQ(view.sender.attached, std::vector<TRoomMicPanel*>{panel});
    EXPECT_EQ(mics.OwnMicSlot(), 2);
    // The type is kept both in the own user's record and in SelfInfo, and the two must not drift
    // apart.
    EXPECT_EQ(ctx.OwnUser().MicType(), 1);
    EXPECT_EQ(ctx.SelfInfo.MicType(), 1);
    EXPECT_EQ(Listed(kOwnID).MicTimeAllowed(), 120000u);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"你获得了发言权"});
    EXPECT_FALSE(Slot(1)->active);
}

TEST_F(OwnMicrophone, AQueuePlaceStartsNoSender) {
    // The relay data is complete, so only type 6 at byte 36, the queue, keeps the sender from
    // starting.
    Deliver(In(11107, 43).U32(32, kOwnID).U8(36, 6).U32(37, kRelay).U16(41, 7000));
    EXPECT_TRUE(view.sender.starts.empty());
}

TEST_F(OwnMicrophone, LeavingTheSlotDetachesAndStopsTheSender) {
    TakeOwnSlot(2);
    // Removes the line about getting the right to speak, which TakeOwnSlot produced.
    view.lines.clear();
    MicLeft(kOwnID, kOwnID, 2, 0);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"你 下麦成功"});
    EXPECT_FALSE(view.sender.Sending());
    EXPECT_TRUE(view.sender.attached.empty());
    EXPECT_EQ(view.videoButtonResets, 1);
    EXPECT_FALSE(Slot(2)->active);
    EXPECT_EQ(mics.OwnMicSlot(), -1);
    EXPECT_EQ(ctx.OwnUser().MicType(), 0);
    EXPECT_EQ(view.micButton, "申请发言");
}

TEST_F(OwnMicrophone, LeavingTheRoomOnThePublicMicrophoneGivesItBackOnce) {
    TakeOwnSlot(2);
    // A second member on a slot shows that leaving gives back the own microphone only: one 30021,
    // not one for each taken slot.
    MicChanged(kAlice, kAlice, 0, 1, 0);
    sent.clear();
    mics.OnLeave();
    EXPECT_EQ(SentCodes(), std::vector<std::uint32_t>{30021});
    EXPECT_EQ(sent[0].size(), 26u);
    EXPECT_FALSE(view.sender.Sending());
    EXPECT_EQ(view.factory.freed.size(), 4u);
    // The room no longer has its panels, but the factory still keeps them by name, so their last
    // state can be checked.
    EXPECT_TRUE(Slot(0) == nullptr);
    EXPECT_TRUE(view.factory.Named("slot0")->closed);
    EXPECT_FALSE(view.factory.Named("slot2")->active);
}

TEST_F(MicsRig, LeavingTheRoomWithoutAMicrophoneSendsNothing) {
    MicChanged(kAlice, kAlice, 0, 1, 0);
    mics.OnLeave();
    EXPECT_TRUE(sent.empty());
}

TEST_F(MicsRig, TheMicrophoneLeftLineNamesTheReason) {
    const std::string a = Link(kAlice, "alice"), b = Link(kBob, "bob");
    // op is who caused the leaving, cast to signed because negative values stand for the system.
    // With reason 3, -2 gives the line about entering the room again. -3 with reason 12 names the
    // system, while reasons 13 and 14 name nobody as the cause.
    struct Case {
        std::int32_t op;
        std::int16_t reason;
        std::string line;
    } cases[] = {
        {static_cast<std::int32_t>(kAlice), 0, a + " 下麦成功"},
        {static_cast<std::int32_t>(kAlice), 1, a + " 因上麦时间到下麦"},
        {static_cast<std::int32_t>(kAlice), 2, a + " 因网络通讯差下麦"},
        {static_cast<std::int32_t>(kBob), 3, a + " 被 " + b + " 强制下麦"},
        {static_cast<std::int32_t>(kBob), 4, a + " 因 " + b + " 上麦而下麦"},
        {static_cast<std::int32_t>(kAlice), 5, a + " 因为上排麦而下公麦"},
        {static_cast<std::int32_t>(kAlice), 6, a + " 因为上排麦而下私麦"},
        {static_cast<std::int32_t>(kOwnID), 7, a + " 被 你 强制下私麦，邀请上公麦"},
        {static_cast<std::int32_t>(kAlice), 8, a + " 因为上公麦而下私麦"},
        {static_cast<std::int32_t>(kAlice), 9, a + " 因为上私麦而下公麦"},
        {static_cast<std::int32_t>(kAlice), 10, a + " 因为上私麦而下排麦"},
        {static_cast<std::int32_t>(kAlice), 11, a + " 因为上公麦而下排麦"},
        {-3, 12, a + " 被 系统 由排麦抱上公麦"},
        {-3, 13, a + "因为公麦被关闭而强制下麦"},
        {-3, 14, a + " 下麦成功"},
        {-2, 3, a + " 因重新登陆房间 被 系统 强制下麦"},
        {static_cast<std::int32_t>(kAlice), 1, a + " 因上麦时间到下麦"},
    };
    for (const Case& c : cases) {
        view.lines.clear();
        // Each case takes alice off the slot, so she is put back first, and the line this produces
        // is cleared again.
        MicChanged(kAlice, kAlice, 0, 1, 1);
        view.lines.clear();
        MicLeft(c.op, kAlice, 1, c.reason);
        ASSERT_EQ(view.lines.size(), 1u) << c.reason;
        EXPECT_EQ(view.lines[0].text, c.line);
        EXPECT_EQ(view.lines[0].kind, 0);
        EXPECT_EQ(view.lines[0].pane, kPublicPane);
        EXPECT_FALSE(Slot(1)->active);
        EXPECT_EQ(Slot(1)->captionOpen, c.reason != 13) << "13 closes the slot";
        // Reason 13 closed the caption. Without opening it again the next case, reason 14, would
        // find it closed and fail.
        Slot(1)->captionOpen = true;
        EXPECT_EQ(Listed(kAlice).MicType(), 0);
        EXPECT_EQ(Listed(kAlice).QueuePlace(), -1);
    }
}

TEST_F(MicsRig, NoticesAboutUnlistedMembersChangeNothing) {
    // MicChanged takes the member first and the operator second, while MicLeft takes the operator
    // first. The three notices have both unlisted, only the operator unlisted, and both zero.
    MicChanged(9999, 9999, 0, 1, 1);
    MicChanged(kAlice, 9999, 0, 1, 1);
    MicChanged(0, 0, 0, 1, 1);
    EXPECT_FALSE(Slot(1)->active);
    EXPECT_FALSE(ctx.Members.Exists(0)) << "id 0 is nobody here, not 大家";
    MicChanged(kAlice, kAlice, 0, 1, 1);
    view.lines.clear();
    // The member is listed but the operator is not. That is enough to drop the whole notice, so
    // alice keeps her slot.
    MicLeft(9999, kAlice, 1, 3);
    EXPECT_TRUE(Slot(1)->active);
    EXPECT_TRUE(view.lines.empty());
}

TEST_F(MicsRig, WithSlotOnesVideoOffTheNextMemberThereShowsWithoutVideo) {
    // The switch is turned while nobody is on the slot. The choice is kept for the slot and
    // becomes a block on the next member who takes it.
    Slot(1)->OnVideoSwitch(*Slot(1), 0, false, "", 1);
    EXPECT_FALSE(mics.MicVideoOn(1));
    MicChanged(kAlice, kAlice, 0, 1, 1);
    EXPECT_TRUE(Slot(1)->active);
    EXPECT_FALSE(Slot(1)->videoOn);
    EXPECT_TRUE(Slot(1)->audioOn);
    EXPECT_TRUE(mics.VideoBlocked(kAlice));
    EXPECT_FALSE(mics.AudioBlocked(kAlice));
    // His own video switch cannot turn the viewer's choice round.
    Deliver(In(8009, 21).U32(8, kAlice).U8(20, 1));
    EXPECT_FALSE(Slot(1)->videoOn);

    // The counterpart: slot 0 has its video on and bob is not blocked, so his own switch, byte 20
    // of 8009, does turn his picture off.
    MicChanged(kBob, kBob, 0, 1, 0);
    EXPECT_TRUE(Slot(0)->videoOn);
    Deliver(In(8009, 21).U32(8, kBob).U8(20, 0));
    EXPECT_FALSE(Slot(0)->videoOn);
    MicLeft(kAlice, kAlice, 1, 0);
    EXPECT_FALSE(mics.VideoBlocked(kAlice)) << "a member who left is no longer blocked";
}

TEST_F(MicsRig, MemberMenuSwitchesBlockAndUnblockHisAudio) {
    MicChanged(kAlice, kAlice, 0, 1, 3);
    // The call toggles. It changes three things together: the panel, the slot's own switch and the
    // block on the member. The second call has to turn all three back.
    mics.SwitchMemberAudio(kAlice);
    EXPECT_FALSE(Slot(3)->audioOn);
    EXPECT_FALSE(mics.MicAudioOn(3));
    EXPECT_TRUE(mics.AudioBlocked(kAlice));
    mics.SwitchMemberAudio(kAlice);
    EXPECT_TRUE(Slot(3)->audioOn);
    EXPECT_TRUE(mics.MicAudioOn(3));
    EXPECT_FALSE(mics.AudioBlocked(kAlice));
    mics.SwitchMemberVideo(kAlice);
    EXPECT_FALSE(Slot(3)->videoOn);
    EXPECT_TRUE(mics.VideoBlocked(kAlice));
}

TEST_F(MicsRig, ASlotOutsideTheFourFailsWithItsLine) {
    // Slots run from 0 to 3, so 4 is the first one outside.
    MicChanged(kAlice, kAlice, 0, 1, 4);
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[1].text, "获得麦号失败，上麦失败！");
    EXPECT_EQ(view.lines[1].prefix, "[提示]");
    EXPECT_EQ(Listed(kAlice).MicType(), 0) << "the notice stops there";
}

TEST_F(MicsRig, AnOperatorLettingAMemberSpeakNamesBoth) {
    // Alice goes from the queue, type 6, to the public microphone, type 1. The own user then goes
    // from nothing to the queue, which has no slot, hence -1, and gets place 2. Bob is the
    // operator in both.
    MicChanged(kAlice, kBob, 6, 1, 0);
    MicChanged(kOwnID, kBob, 0, 6, -1, 2);
    EXPECT_EQ(view.Texts(),
              (std::vector<std::string>{Link(kBob, "bob") + "允许" + Link(kAlice, "alice") + "发言",
                                        "你被" + Link(kBob, "bob") + "允许发言"}));
    EXPECT_EQ(view.micButton, "放麦");
    EXPECT_EQ(view.queue, std::vector<std::uint32_t>{kOwnID});
    EXPECT_EQ(ctx.OwnUser().MicType(), 6);
    EXPECT_EQ(Listed(kOwnID).QueuePlace(), 2);
}

TEST_F(MicsRig, SlotCaptionsFollowOpenAndCloseWhileNobodyIsOnThem) {
    // Byte 16 says open or closed, and the 16-bit number at 17 is the slot.
    Deliver(In(9015, 19).U8(16, 1).I16(17, 3));
    EXPECT_TRUE(Slot(3)->captionOpen);
    Deliver(In(9015, 19).U8(16, 0).I16(17, 0));
    EXPECT_FALSE(Slot(0)->captionOpen);
    MicChanged(kAlice, kAlice, 0, 1, 1);
    Deliver(In(9015, 19).U8(16, 0).I16(17, 1));
    EXPECT_TRUE(Slot(1)->captionOpen) << "a slot with a member keeps its caption";
    // Slot 9 does not exist. The packet still counts as handled and changes no panel.
    EXPECT_TRUE(Deliver(In(9015, 19).U8(16, 0).I16(17, 9)));
}

TEST_F(MicsRig, TheMicrophoneListIsReadOnlyAsFarAsItsBytesGo) {
    // Claims 1000 entries, carries one and a half.
    RoomPacketWriter w = In(8000, 20 + 21 + 10);
    // Entries of 21 bytes start at byte 20: the id at 0, slot at 4, type at 6, time used at 13 and
    // time allowed at 17. The second would start at 41 and need 21 bytes where only 10 are left,
    // so it is not read.
    w.U32(16, 1000).U32(20, kAlice).I16(24, 0).U8(26, 1).U32(33, 9000).U32(37, 60000);
    EXPECT_TRUE(Deliver(w));
    EXPECT_EQ(Listed(kAlice).MicType(), 1);
    EXPECT_EQ(Listed(kAlice).MicTimeUsed(), 9000u);
    EXPECT_EQ(Listed(kAlice).MicTimeAllowed(), 60000u);

    // Queue entries take 8 bytes. Two fit and 3 bytes are left over, so the claimed count must be
    // limited by the packet's size. Multiplied by 8 in 32 bits it would wrap.
    RoomPacketWriter q = In(8011, 20 + 8 * 2 + 3);
    q.U32(16, 0xFFFFFFFF).U32(20, kBob).U32(28, kAlice);
    EXPECT_TRUE(Deliver(q));
    EXPECT_EQ(view.queue, (std::vector<std::uint32_t>{kBob, kAlice}));
    EXPECT_EQ(view.queueCaption, "麦序");
    // Places count from 0 in the order of the list: bob has 0 and alice 1.
    EXPECT_EQ(Listed(kAlice).QueuePlace(), 1);
    EXPECT_EQ(Listed(kBob).MicType(), 6);
}

TEST_F(MicsRig, MicrophoneDataStartsTheSlotOfItsEntry) {
    Deliver(In(20122, 41).U32(20, kBob).I16(24, 3).U8(26, 1).U32(27, kRelay).U16(31, 7100));
    EXPECT_TRUE(Slot(3)->active);
    EXPECT_EQ(Slot(3)->user.UserID, kBob);
    EXPECT_EQ(Slot(3)->relayPort, 7100);
    EXPECT_EQ(Slot(3)->relayIP, kRelay);
    EXPECT_FALSE(Slot(3)->ownPicture);
    // With slot -1 there is no panel to start, but the member's type is still recorded.
    Deliver(In(20122, 41).U32(20, kAlice).I16(24, -1).U8(26, 2));
    EXPECT_EQ(Listed(kAlice).MicType(), 2);
}

TEST_F(MicsRig, AClosedVideoNoticeIsCleanedInPlace) {
    RoomPacketWriter w = In(8098, 47);
    const std::string nick = "<b>x</b>\r\nsecond";
    w.U32(8, kAlice).U8(16, static_cast<std::uint8_t>(nick.size())).Bytes(17, nick);
    // Handled directly from a named packet, because the test has to look at the bytes the handler
    // leaves behind.
    RoomPacket p = w.Data();
    ASSERT_TRUE(dispatcher.Handle(p));
    // The angle brackets are dropped and the text ends at the line break, so 16 bytes become the 4
    // of "bx/b". They fill bytes 17 to 20, which is why 21 is the first zeroed one.
    EXPECT_EQ(RoomPacketReader(p).ShortString(16, 30), "bx/b");
    EXPECT_EQ(p[16], 4);
    EXPECT_EQ(p[21], 0) << "what was cut is zeroed";
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"用户" + Link(kAlice, "bx/b") + "关闭了视频"});
    view.lines.clear();
    // A length byte beyond the field and the packet reads only the field.
    Deliver(In(8098, 47).U32(8, kOwnID).U8(16, 250));
    EXPECT_TRUE(view.lines.empty());
}

TEST_F(MicsRig, AnswersToTheMemberCommandsShowTheirTips) {
    // at is where the result lies. Most answers hold 4 bytes at 16 in a packet of 20; 30034 holds
    // a single byte at 30 in one of 31. Kind 1 marks the refusals for lack of rank or rights, kind
    // 2 the other tips.
    struct Case {
        std::uint32_t code;
        std::size_t at;
        std::int32_t result;
        std::string tip;
        int kind;
    } cases[] = {
        {30012, 16, 0, "成功抱用户下麦", 2},
        {30012, 16, 2, "抱用户下麦失败,只能操作比自己等级低的用户", 1},
        {30012, 16, 1, "", 0},
        {30032, 16, -2, "不能抱游客上麦", 2},
        {30032, 16, 1, "抱用户上麦操作失败,只能操作比自己等级低的用户", 1},
        {30032, 16, 3, "麦序已满，请先将麦上用户抱下或有空麦时再抱用户上麦", 2},
        {30032, 16, 6, "被抱用户已经在私麦", 2},
        {30034, 30, 1, "被操作用户不存在！", 2},
        {30034, 30, 2, "您没有添加麦时的权限，添加麦时操作失败！", 1},
        {30034, 30, 3, "被操作用户不在公麦上，操作失败！", 2},
        {30002, 16, 6, "本房间未开启自动排麦，麦序已满，请先将麦上用户抱下或有空麦时再上麦", 2},
        {30002, 16, 8, "麦序已满，你已在排麦列表等待", 2},
        {30002, 16, 1, "权限不够", 1},
        {30002, 16, 0, "", 0},
    };
    for (const Case& c : cases) {
        view.lines.clear();
        RoomPacketWriter w = In(c.code, c.code == 30034 ? 31 : 20);
        c.code == 30034 ? w.U8(c.at, static_cast<std::uint8_t>(c.result)) : w.I32(c.at, c.result);
        Deliver(w);
        // Some results are silent by intent of the table: no line may appear, not even an empty
        // one.
        if (c.tip.empty()) {
            EXPECT_TRUE(view.lines.empty()) << c.code << " " << c.result;
            continue;
        }
        ASSERT_EQ(view.lines.size(), 1u) << c.code << " " << c.result;
        EXPECT_EQ(view.lines[0].text, c.tip);
        EXPECT_EQ(view.lines[0].kind, c.kind);
        EXPECT_EQ(view.lines[0].pane, kPrivatePane);
    }
}

TEST_F(MicsRig, MemberCommandsCarryTheMember) {
    mics.TakeOffMic(kAlice);
    mics.PutOnMic(kAlice);
    mics.AddMicTime(kAlice);
    // The packets differ in length and in where the member's id lies: at 26 for 30011 and 30033,
    // but at 33 for 30031.
    ASSERT_EQ(SentCodes(), (std::vector<std::uint32_t>{30011, 30031, 30033}));
    EXPECT_EQ(sent[0].size(), 30u);
    EXPECT_EQ(RoomPacketReader(sent[0]).U32(26), kAlice);
    EXPECT_EQ(sent[1].size(), 37u);
    EXPECT_EQ(RoomPacketReader(sent[1]).U32(33), kAlice);
    EXPECT_EQ(sent[2].size(), 31u);
    EXPECT_EQ(RoomPacketReader(sent[2]).U32(26), kAlice);
}

TEST_F(MicsRig, TimeAddedNamesBothFromThePacket) {
    const std::string longNick(40, 'n');
    RoomPacketWriter w = In(8034, 82);
    // Id 777 is not listed, so the name can only come from the packet. The length byte claims 200,
    // but the field has 30 bytes, from 17 to 46, and the next id follows at 47.
    w.U32(8, 777).U8(16, 200).Bytes(17, longNick.substr(0, 30)).U32(47, kOwnID).U8(51, 3);
    RoomPacket p = w.Data();
    dispatcher.Handle(p);
    EXPECT_EQ(p[16], 30) << "cut to the field in place";
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{Link(777, longNick.substr(0, 30)) + " 给 你 增加1分钟麦时"});
}

TEST_F(MicsRig, TheOwnVideoSwitchPausesTheCaptureAndTellsTheRoom) {
    MicChanged(kOwnID, kOwnID, 0, 1, 0);
    // The rig's MicChanged does not start a sender by itself here, so the test starts one to have
    // a capture that can be paused.
    view.sender.Start(0, "0", kRelay, 7000, 0, "", 0, false);
    mics.StartVideo(false);
    EXPECT_TRUE(view.sender.paused);
    EXPECT_FALSE(Slot(0)->videoOn);
    mics.StartVideo(true);
    EXPECT_FALSE(view.sender.paused);
    EXPECT_TRUE(Slot(0)->videoOn);
    // One packet for each call, in order: the first carries 0 at byte 20 for off, the second 1 for
    // on.
    const auto packets = SentWithCode(20098);
    ASSERT_EQ(packets.size(), 2u);
    const RoomPacketReader r(packets[1]);
    EXPECT_EQ(r.Size(), 21u);
    EXPECT_EQ(r.U32(8), kOwnID);
    EXPECT_EQ(r.U32(12), kRoomID);
    EXPECT_EQ(r.U32(16), 77u);
    EXPECT_EQ(r.U8(20), 1);
    EXPECT_EQ(RoomPacketReader(packets[0]).U8(20), 0);
}

TEST_F(MicsRig, HomeVideoSearchesOnlyTheSlotsTheRoomSays) {
    // With a count of 2 only slots 0 and 1 are searched, so the request from slot 3 finds nothing.
    // A count of 9 exceeds the four slots; slot 3 is found and the search has to end there.
    ctx.RoomInfo.Bytes[TRoomInfo_Chat::kPanelSearchCount] = 2;
    Slot(1)->OnHomeVideo(*Slot(1), 0);
    Slot(3)->OnHomeVideo(*Slot(3), 0);
    ctx.RoomInfo.Bytes[TRoomInfo_Chat::kPanelSearchCount] = 9;
    Slot(3)->OnHomeVideo(*Slot(3), 0);
    EXPECT_EQ(view.homed, (std::vector<int>{1, 3}));
}

TEST_F(MicsRig, TheControlPanelsVolumesSetTheMicrophoneAndSpeakerLines) {
    ::kal::test::FakeMixer mixer;
    // Puts the fake in place of the mixer device for this test's scope, since the volume functions
    // are static and take no device.
    const ::kal::test::ScopedMixerDevice installed(mixer);
    TRoomMics::VolumeSend(70000);
    TRoomMics::VolPlayAudio(1234);
    TRoomMics::VolumeSend(-5);
    EXPECT_EQ(mixer.Calls(),
              (std::vector<std::string>{"volume 1 65535", "volume 0 1234", "volume 1 0"}));
    EXPECT_EQ(GetMixerVolume(1), 0);
    EXPECT_EQ(GetMixerVolume(0), 1234);
}

TEST_F(MicsRig, ReleasingWithoutAMicrophoneOnlyTips) {
    mics.ReleaseOwnMic();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"你没有上麦！"});
}

TEST_F(MicsRig, WithoutMediaTheHandlersStillKeepTheRecords) {
    view.withMedia = false;
    // A second object on the same records, made after media is switched off. It has its own
    // dispatcher, so the rig's mics does not see the packet and cannot be the one that updates
    // alice.
    TRoomMics bare(ctx, view);
    TRoomDispatcher d;
    bare.Register(d);
    bare.OnEnter();
    RoomPacket p = In(8033, 44).U32(8, kAlice).U32(16, kAlice).U8(25, 1).I16(26, 1).Data();
    d.Handle(p);
    EXPECT_EQ(Listed(kAlice).MicType(), 1);
    EXPECT_EQ(bare.MicPanel(1), nullptr);
}

// Packets of every microphone code, from their minimum size up, with seeded bytes that often
// name listed members: the handlers read and write only inside them and keep their state sane.
TEST_F(MicsRig, HostilePacketsCrashNothingAndKeepTheStateSane) {
    const std::uint32_t codes[] = {30002, 11107, 8033,  9014,  9015,  8000,  8011,  20122,
                                   8009,  8098,  30012, 30032, 30034, 8034,  20091, 20092,
                                   20090, 20097, 21098, 21099, 21100, 19013, 8032};
    // The last two are -2 and -3 as signed numbers, the values that stand for the system in a
    // microphone left notice.
    const std::uint32_t ids[] = {kOwnID, kAlice, kBob, 0, 0xFFFFFFFE, 0xFFFFFFFD};
    // The fixed seed makes every run produce the same packets, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t code = codes[random() % std::size(codes)];
        const RoomCodeInfo* info = FindRoomCode(code);
        ASSERT_NE(info, nullptr) << code;
        // From the minimum size to 47 bytes more, so that lists also end in the middle of an
        // entry.
        RoomPacket p(info->MinSize + random() % 48);
        // About a quarter of the bytes are 0xFF, which gives huge counts and negative numbers. The
        // rest are 0 to 7, close to the valid types and slots and just beyond them.
        for (auto& b : p) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random() % 8);
        // Ids where the layouts keep them, so that the handlers go past their member checks.
        for (const std::size_t at : {8u, 16u, 20u, 26u, 47u, 51u, 57u}) {
            if (at + 4 <= p.size() && random() % 2) {
                const std::uint32_t id = ids[random() % std::size(ids)];
                std::memcpy(&p[at], &id, 4);
            }
        }
        // The header goes in last, because the random bytes have overwritten the code in the first
        // 8 bytes.
        const RoomPacket header = RoomPacketWriter(8, code).Data();
        std::copy(header.begin(), header.end(), p.begin());
        const std::size_t size = p.size();
        dispatcher.Handle(p);
        // Handlers may rewrite text inside a packet, but they must leave its length alone.
        ASSERT_EQ(p.size(), size);
        ASSERT_GE(mics.OwnMicSlot(), -1);
        ASSERT_LT(mics.OwnMicSlot(), 4);
        // Ticks now and then, so that timed work on private panels also runs on the state these
        // packets leave.
        if (round % 50 == 0) priv.OnTick();
    }
    mics.OnLeave();
    // Leaving must also take down private panels that the random packets opened.
    EXPECT_EQ(priv.PrivatePanelCount(), 0u);
}

}  // namespace
}  // namespace kal::room::test
