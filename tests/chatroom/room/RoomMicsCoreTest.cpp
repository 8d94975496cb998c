/*
 * Runs a whole room through its core, feeds it incoming packets and checks which panels appear and
 * what the room sends back. MediaRoomView hands the room a fake sender and a fake panel factory,
 * which the tests read afterwards. Each test enters and joins first and lists the own user, then
 * delivers packets with Receive. The paid view tests also let the clock run with Tick and collect
 * the gifts that leave.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "MicsRig.h"
#include "RoomRig.h"

namespace kal::room::test {
namespace {

// The whole room with its real areas, its window's sender and panels recorded.
class MediaRoomView : public RecordingRoomView {
public:
    TRoomAVSend* AVSend() override { return &Sender; }
    TMicPanelFactory* MicPanelFactory() override { return &Factory; }
    // A line that contains `text`.
    bool HasLine(const std::string& text) const {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    FakeSender Sender;
    FakeFactory Factory;
};

using MicsRoomTest = BasicRoomRig<MediaRoomView>;

TEST_F(MicsRoomTest, LeavingOnThePublicMicrophoneSends30021Then20015) {
    ASSERT_TRUE(Enter());
    Join();
    ASSERT_EQ(view_.Factory.made.size(), 4u) << "the four slot panels";
    Ctx().Members.Add(self_);
    // 11107 brings the relay's address and port, and 8033 then puts the own user on slot 2, the
    // value at byte 26.
    Receive(
        Incoming(11107, 43).U32(32, kOwnID).U8(36, 1).U32(37, Ip("10.1.1.1")).U16(41, 7000).Take());
    Receive(Incoming(8033, 44)
                .U32(8, kOwnID)
                .U32(16, kOwnID)
                .U8(25, 1)
                .I16(26, 2)
                .U32(28, Ip("10.1.1.1"))
                .U16(32, 7000)
                .Take());
    ASSERT_EQ(Ctx().MicsArea->OwnMicSlot(), 2);
    ASSERT_TRUE(view_.Sender.Sending());
    // Drops what entering and taking the microphone sent, so that the list below holds only the
    // packets of Leave.
    channel_.Take();

    Core().Leave();
    // The order matters here: the microphone is given back with 30021 before 20015 goes out.
    EXPECT_EQ(SentCodes(), (std::vector<std::uint32_t>{30021, 20015}));
    EXPECT_EQ(channel_.Sent[0].Plain.size(), 26u);
    EXPECT_FALSE(view_.Sender.Sending());
    EXPECT_EQ(view_.Factory.freed.size(), 4u);
}

// The room with a member whose private microphone the own user may watch.
class PaidViewTest : public MicsRoomTest {
protected:
    static constexpr std::uint32_t kOwner = 20002;

    void SetUp() override {
        ASSERT_TRUE(Enter());
        Join();
        Ctx().Members.Add(self_);
        Ctx().Members.Add(MakeUser(kOwner, "主播"));
        channel_.Take();
    }
    // Byte 24 is the type of the view: 5 is the paid one and 2 the free one in the tests below.
    void Grant(std::uint8_t type) {
        Receive(Incoming(20097, 31)
                    .U32(8, kOwnID)
                    .U32(20, kOwner)
                    .U8(24, type)
                    .U32(25, Ip("10.1.1.2"))
                    .U16(29, 7300)
                    .Take());
    }
    // The pump's times at which a gift 20020 left, ms after the grant, with its gift and count.
    std::vector<std::string> GiftsWithin(std::uint32_t ms) {
        // Time counts from this call, so it must follow Grant directly for the seconds to mean
        // time since the grant. Whole seconds are kept: a gift after 15040 ms reads "15s 20002
        // 101x10".
        std::vector<std::string> out;
        const std::uint32_t start = clock_.Now();
        while (clock_.Now() - start < ms) {
            Tick();
            for (const SentRoomPacket& p : channel_.Take()) {
                if (p.Code() != 20020) continue;
                const RoomPacketReader r = p.Reader();
                out.push_back(std::to_string((clock_.Now() - start) / 1000) + "s " +
                              std::to_string(r.U32(26)) + " " + std::to_string(r.I32(30)) + "x" +
                              std::to_string(r.I32(34)));
            }
        }
        return out;
    }
};

TEST_F(PaidViewTest, APaidViewGivesTenFlowersAfter15SecondsAndThenEveryMinute) {
    Grant(5);
    const std::string owner = std::to_string(kOwner);
    // The first gift is due at 15 s and the second 60 s later. The third would come at 135 s,
    // outside the 80 s window.
    EXPECT_EQ(GiftsWithin(80000),
              (std::vector<std::string>{"15s " + owner + " 101x10", "75s " + owner + " 101x10"}));
    EXPECT_TRUE(view_.HasLine("您打开用户主播(20002)的收费私麦，15秒后自动送礼！每分钟10朵鲜花"));

    // Closing the panel ends the paying.
    FakePanel* panel = view_.Factory.Named("private" + owner);
    ASSERT_NE(panel, nullptr);
    panel->OnCloseVideo(*panel, kOwner);
    // The next gift would have been due 55 s into this window, so an empty list shows that the
    // paying ended.
    EXPECT_TRUE(GiftsWithin(70000).empty());
}

TEST_F(PaidViewTest, AMemberWhoLeavesTakesHisPanelsAndHisPayingWithHim) {
    Grant(5);
    const std::uint32_t other = 20003;
    Ctx().Members.Add(MakeUser(other, "歌手"));
    Receive(Incoming(8033, 44).U32(8, other).U32(16, other).U8(25, 1).I16(26, 1).Take());
    ASSERT_EQ(Ctx().MicsArea->MicPanel(1)->UserID(), other);
    // Blocks his video first, so that the check after his leaving shows the block being dropped.
    Ctx().MicsArea->SwitchMemberVideo(other);

    Receive(Incoming(8016, 12).U32(8, other).Take());
    Receive(Incoming(8016, 12).U32(8, kOwner).Take());
    EXPECT_EQ(Ctx().MicsArea->MicPanel(1)->UserID(), 0u);
    EXPECT_FALSE(Ctx().MicsArea->VideoBlocked(other));
    EXPECT_FALSE(Ctx().PrivateMicsArea->HasPrivatePanel(kOwner));
    EXPECT_TRUE(GiftsWithin(80000).empty());
}

TEST_F(PaidViewTest, ThePrivateMicrophoneRightSparesThePaying) {
    // The right has to be there before the grant, which is when the paying would be set up.
    Ctx().Members.Find(kOwnID)->Role().SetFlag(RankFlag::PrivateMic, true);
    Grant(5);
    EXPECT_TRUE(GiftsWithin(80000).empty());
    // Only the middle of the announcement is searched for, so the check does not depend on the
    // member's name.
    EXPECT_FALSE(view_.HasLine("15秒后自动送礼"));
}

TEST_F(PaidViewTest, AFreeViewPaysNothing) {
    Grant(2);
    EXPECT_TRUE(GiftsWithin(80000).empty());
}

}  // namespace
}  // namespace kal::room::test
