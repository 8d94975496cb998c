// A picture of the whole room window on a real X server (xvfb), for a person to look at: the
// member trees, the microphone panels, the big-gift marquee, loudspeaker lines, chat lines and
// the control panel at the bottom of the right side, build/screenshots/room-window-whole.png.
// Everything comes from the room server as packets (8002, 8003, 8004, 9013). The test runs
// itself again under xvfb-run; the child draws and saves, with the installed data of build/bin.
#include <QDir>
#include <QFile>

#include "RoomWindowRig.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/panels/control/kalControl.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

constexpr const char* kRoomWholeScreenshotChild = "KAL_ROOM_WHOLE_SCREENSHOT_CHILD";

// A loudspeaker as the room server passes it on (8003), from a member.
RoomPacket Loudspeaker(std::uint32_t sender, const std::string& nick, std::uint8_t kind,
                       std::uint8_t background, std::uint32_t colour, const std::string& utf8) {
    TLoudspeakerBlock block;
    block.UserID = sender;
    block.RoomID = kRoomID;
    block.Kind = kind;
    block.Background = background;
    block.FontColor = colour;
    block.FontSize = 10;
    const std::string text = Gbk::FromUtf8(utf8);
    const auto bytes = block.Encode();
    return Incoming(8003, 106 + text.size())
        .U32(8, sender)
        .ShortString(16, nick, 30)
        .Bytes(47, bytes)
        .U32(98, static_cast<std::uint32_t>(text.size()))
        .U32(102, 9)
        .Bytes(106, text)
        .Take();
}

// A big gift told to every room (8004).
RoomPacket BigGift(std::uint32_t giver, const std::string& giverNick, std::uint32_t receiver,
                   const std::string& receiverNick, std::int32_t gift, std::uint32_t count) {
    return Incoming(8004, 120)
        .U32(8, giver)
        .U32(16, kRoomID)
        .U32(20, receiver)
        .ShortString(24, giverNick, 30)
        .ShortString(55, receiverNick, 30)
        .I32(86, gift)
        .U32(90, count)
        .Take();
}

// The room's list of big gifts (8002): the marquee's records.
RoomPacket BigGiftList(std::int32_t gift) {
    const std::vector<
        std::tuple<std::uint32_t, std::string, std::uint32_t, std::string, std::uint32_t>>
        gifts = {{5002, "小红", 5001, "老王", 99}, {5004, "夜猫子", 5003, "音乐达人", 520}};
    RoomPacketWriter w = Incoming(8002, 20 + gifts.size() * TBigGiftRecord::kSize);
    w.U32(16, static_cast<std::uint32_t>(gifts.size()));
    for (std::size_t i = 0; i < gifts.size(); ++i) {
        const auto& [giver, giverNick, receiver, receiverNick, count] = gifts[i];
        const std::size_t at = 20 + i * TBigGiftRecord::kSize;
        w.U32(at, static_cast<std::uint32_t>(i + 1))
            .U32(at + 4, giver)
            .ShortString(at + 8, giverNick, 31)
            .U32(at + 40, receiver)
            .ShortString(at + 44, receiverNick, 31)
            .I32(at + 76, gift)
            .U32(at + 80, count);
    }
    return w.Take();
}

RoomPacket Chat(std::uint32_t sender, const std::string& utf8) {
    const std::string text = Gbk::FromUtf8(utf8);
    return Incoming(9013, 61 + text.size())
        .U32(8, sender)
        .ShortString(20, "21:03:44", 8)
        .ShortString(32, "宋体", 15)
        .U32(48, 11)
        .U32(57, static_cast<std::uint32_t>(text.size()))
        .Bytes(61, text)
        .Take();
}

class RoomWholeScreenshot : public RoomWindowRig {};

TEST_F(RoomWholeScreenshot, TheWholeRoomWindowWithMarqueeLoudspeakerAndControlPanel) {
    const QString file = kal::test::ScreenshotDir() + "/room-window-whole.png";
    if (!kal::test::IsXvfbChild(kRoomWholeScreenshotChild)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child = kal::test::RunUnderXvfb(
            kRoomWholeScreenshotChild,
            QStringLiteral("RoomWholeScreenshot."
                           "TheWholeRoomWindowWithMarqueeLoudspeakerAndControlPanel"));
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull());
        EXPECT_GE(shot.width(), 1000);
        return;
    }
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Folders::SetProgramDir(bin);
    LoadFaceCatalogue(bin);
    GiftCatalogue().Load(std::filesystem::path(bin) / "Gift.dat");
    const TGiftRecord* gift = GiftCatalogue().GetGiftByIndex(2);
    ASSERT_NE(gift, nullptr);

    TUserInfo_Chat self = MakeUser(kOwnID, "小明");
    self.Level().SetMicRights(kMicRightPublic | kMicRightQueue);
    std::vector<TUserInfo_Chat> members = UsualMembers();
    members[0] = self;
    members.push_back(MakeUser(5003, "音乐达人", 3));
    members.push_back(MakeUser(5004, "夜猫子", 8));
    TRoomInfo_Chat room = MakeRoom(kRoomID, "测试房间", 2, Ip("127.0.0.1"));
    room.SetMicSlots(0x05);
    LoggedRoomWindow& w = JoinedAs(self, room, members);
    w.resize(1180, 760);
    w.move(10, 10);
    w.activateWindow();
    w.SetRoomMemo("欢迎来到测试房间，请文明聊天，祝大家玩得开心！");

    room_.Answer(clientPort_, BigGiftList(gift->GiftID));
    room_.Answer(clientPort_, Loudspeaker(5002, "小红", TLoudspeakerBlock::kBigWithRoomLink, 3,
                                          0x0000C0, "今晚八点老王开唱，欢迎大家来捧场！"));
    room_.Answer(clientPort_, Loudspeaker(5004, "夜猫子", TLoudspeakerBlock::kSmall, 0, 0x800000,
                                          "谁有好听的歌推荐一下？"));
    room_.Answer(clientPort_, BigGift(5003, "音乐达人", 5002, "小红", gift->GiftID, 66));
    room_.Answer(clientPort_, Chat(5002, "大家晚上好"));
    room_.Answer(clientPort_, Chat(5001, "老王来一首吧"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ControlPanel->LaidOut(); }, kWaitMs));
    // The packets pass the pump and reach the pages: the chat lines, both loudspeaker lines
    // and the big gift's line, and the marquee's records.
    const auto shows = [](TKalRoomChatEdit* pane, const char* text) {
        return QTest::qWaitFor([&] { return pane && PaneBody(*pane).contains(text); }, 120000);
    };
    EXPECT_TRUE(shows(w.ChatManager->PublicPane, "老王来一首吧"));
    ASSERT_NE(w.LabaPane, nullptr);
    EXPECT_TRUE(shows(w.LabaPane->Pane(), "谁有好听的歌"));
    EXPECT_TRUE(shows(w.LabaPane->Pane(), "今晚八点"));
    ASSERT_NE(w.LuxuryMemo, nullptr);
    EXPECT_TRUE(shows(w.LuxuryMemo->Pane(), "音乐达人"));
    QTest::qWait(1500);  // the pictures load and the pages paint
    ASSERT_TRUE(w.grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
