#include <gtest/gtest.h>

#include "MicsRig.h"
#include "RoomRig.h"

namespace kal::room::test {
namespace {

// The whole room with its real areas, its window's sender and panels recorded.
class MediaRoomView : public RecordingRoomView {
public:
    TRoomAVSend* AVSend() override { return &Sender; }
    TMicPanelFactory* MicPanelFactory() override { return &Factory; }
    FakeSender Sender;
    FakeFactory Factory;
};

using MicsRoomTest = BasicRoomRig<MediaRoomView>;

TEST_F(MicsRoomTest, LeavingOnThePublicMicrophoneSends30021Then20015) {
    ASSERT_TRUE(Enter());
    Join();
    ASSERT_EQ(view_.Factory.made.size(), 4u) << "the four slot panels";
    Ctx().Members.Add(self_);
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
    channel_.Take();

    Core().Leave();
    EXPECT_EQ(SentCodes(), (std::vector<std::uint32_t>{30021, 20015}));
    EXPECT_EQ(channel_.Sent[0].Plain.size(), 26u);
    EXPECT_FALSE(view_.Sender.Sending());
    EXPECT_EQ(view_.Factory.freed.size(), 4u);
}

}  // namespace
}  // namespace kal::room::test
