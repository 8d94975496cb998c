// The room window's chat area as the room logic and the room server meet it: what the user
// types leaves as the room's chat packet, what the server relays shows in the panes, and the
// chat manager's events reach the room logic (fun words, dice, user details, the chat target).
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "RoomWindowRig.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "chatroom/room/window/UserTreeView.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"

namespace kal::room::test {
namespace {

// Fixture for the chat tests. `room_` plays the room server, with `clientPort_` as the address its
// packets go to, and `Chat()` dereferences `window_`, so each test joins the room before it
// touches the chat area.
class RoomChatWiring : public RoomWindowRig {
protected:
    // Entered and joined in a room where registered members may chat in public and in
    // private, a while after the last fun word.
    LoggedRoomWindow& Joined() {
        TRoomInfo_Chat room = MakeRoom(kRoomID, "测试房间", 2, Ip("127.0.0.1"));
        room.SetChatPermissions(0x03);
        LoggedRoomWindow& w = JoinedIn(room, UsualMembers());
        // Moves the test's clock on by the full spacing, so a fun word can be sent without really
        // waiting.
        clock_.Advance(TRoomMembers::kFunWordSpacingMs);
        return w;
    }
    TkalChatMng& Chat() { return *window_->ChatManager; }
    // Sends real key events through the input's editor, so the text takes the same path as a
    // user's typing; the Return at the end is what sends it.
    void TypeAndEnter(const QString& text) {
        QWidget* keys = Chat().Input->Editor();
        keys->setFocus();
        QTest::keyClicks(keys, text);
        QTest::keyClick(keys, Qt::Key_Return);
    }
};

TEST_F(RoomChatWiring, TypedTextLeavesAsTheRoomsChatPacketAndShowsInTheOwnPrivatePane) {
    Joined();
    TypeAndEnter("hi there");
    const auto sent = room_.WaitFor(19012);
    ASSERT_TRUE(sent);
    const RoomPacketReader r(sent->Plain);
    EXPECT_EQ(r.U32(26), 0u);  // to everybody
    EXPECT_EQ(r.U8(39), 0);
    EXPECT_EQ(r.U8(40), 0);
    // The text's length is a four-byte field at 71 and the text follows at 75; for "hi there" n is
    // 8. Plain ASCII has the same bytes in GBK and UTF-8.
    const std::uint32_t n = r.U32(71);
    EXPECT_EQ(r.Text(75, n), "hi there");
    // The test relays no 9013 back, so the line in the private pane is the window's own copy of
    // what was sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaneBody(*Chat().PrivatePane).contains("hi there"); },
                                kWaitMs));
}

TEST_F(RoomChatWiring, AWhisperToAMemberChosenInTheTreeLeavesAsAWhisper) {
    LoggedRoomWindow& w = Joined();
    ASSERT_TRUE(w.TV_User->OnSelectUser);
    // The target has to be chosen before the box is used: the whisper goes to whoever the chat
    // area holds as its target.
    w.TV_User->OnSelectUser(5002);  // the member's node clicked
    EXPECT_EQ(Chat().UserID(), 5002u);
    QCheckBox* box = Chat().ToolBar->StealthBox();
    // Qt ignores `click()` on a disabled box, so this must hold or the text would leave without
    // the whisper flag.
    ASSERT_TRUE(box->isEnabled());
    box->click();
    TypeAndEnter("psst");
    const auto sent = room_.WaitFor(19012);
    ASSERT_TRUE(sent);
    const RoomPacketReader r(sent->Plain);
    EXPECT_EQ(r.U32(26), 5002u);
    EXPECT_EQ(r.U8(39), 1);
}

TEST_F(RoomChatWiring, RelayedChatShowsInThePublicPaneWithTheSendersLink) {
    Joined();
    // The length counts GBK bytes, not characters: 7 for the tags and 2 for each of the three
    // characters make 13, so the packet is 61 + 13 = 74 bytes.
    const std::string text = Gbk::FromUtf8("<b>大家好</b>");
    room_.Answer(clientPort_, Incoming(9013, 61 + text.size())
                                  .U32(8, 5002)
                                  .ShortString(20, "9:05:07", 8)
                                  .ShortString(32, "宋体", 15)
                                  .U32(48, 10)
                                  .U32(57, static_cast<std::uint32_t>(text.size()))
                                  .Bytes(61, text)
                                  .Take());
    QString body;
    // The lambda stores the body it tested, so the checks below read the very page that held the
    // text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (body = PaneBody(*Chat().PublicPane)).contains("大家好"); }, kWaitMs));
    EXPECT_TRUE(body.contains("link[5002]")) << body.toStdString();
    EXPECT_TRUE(body.contains("PublicMsg"));
}

TEST_F(RoomChatWiring, TheToolBarsEventsReachTheRoomLogic) {
    LoggedRoomWindow& w = Joined();
    // Dice without the room-settings right: the logic's refusal.
    Chat().ToolBar->Button(QStringLiteral("骰子"))->click();
    // Checked without a wait, since the refusal is written during the click and needs no answer
    // from the server.
    EXPECT_TRUE(w.HasLine("你的权限不够!"));
    // A fun word to the chosen member leaves as 20022.
    w.TV_User->OnSelectUser(5002);
    ASSERT_TRUE(Chat().ToolBar->OnSelectFunWord);
    // Fires the toolbar's event directly with member 5002 and word 4005; the packet carries them
    // at 26 and 30.
    Chat().ToolBar->OnSelectFunWord(nullptr, 5002, QStringLiteral("小红"), 4005);
    const auto fun = room_.WaitFor(20022);
    ASSERT_TRUE(fun);
    EXPECT_EQ(RoomPacketReader(fun->Plain).U32(26), 5002u);
    EXPECT_EQ(RoomPacketReader(fun->Plain).U32(30), 4005u);
}

TEST_F(RoomChatWiring, AFunWordToTheOwnUserShowsInThePrivatePaneAndToAnotherInThePublicOne) {
    Joined();
    // Only the target decides the pane: kOwnID at 16 leads to the private one, 5001 to the public
    // one. The sender is 5002 both times.
    room_.Answer(clientPort_, Incoming(9084, 33).U32(8, 5002).U32(16, kOwnID).U32(20, 4001).Take());
    room_.Answer(clientPort_, Incoming(9084, 33).U32(8, 5002).U32(16, 5001).U32(20, 4002).Take());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return PaneBody(*Chat().PrivatePane).contains("InterestMsg"); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return PaneBody(*Chat().PublicPane).contains("InterestMsg"); }, kWaitMs));
}

TEST_F(RoomChatWiring, ThePanesUserMenuAsksForTheMembersDetails) {
    Joined();
    ASSERT_TRUE(Chat().PublicPane->OnUserInfo);
    Chat().PublicPane->OnUserInfo(nullptr, 5002);
    const auto asked = room_.WaitFor(19001);
    ASSERT_TRUE(asked);
    EXPECT_EQ(RoomPacketReader(asked->Plain).U32(26), 5002u);
}

TEST_F(RoomChatWiring, TheRoomDescriptionRunsInTheChatAreasMarquee) {
    LoggedRoomWindow& w = Joined();
    w.SetRoomMemo("欢迎光临");
    // Text and timer are both checked at once, as setting the description starts the marquee
    // within the call.
    EXPECT_EQ(Chat().MarqueeLabel->text(), "欢迎光临");
    EXPECT_TRUE(Chat().MarqueeTimer.isActive());
}

TEST_F(RoomChatWiring, AMemberWhoLeavesLeavesTheTargetBox) {
    LoggedRoomWindow& w = Joined();
    w.TV_User->OnSelectUser(5002);
    ASSERT_EQ(Chat().UserID(), 5002u);
    // The leaver's ID fills the last four of the 12 bytes. The target was 5002 just before, so a 0
    // here, meaning everybody, comes from this packet.
    room_.Answer(clientPort_, Incoming(8016, 12).U32(8, 5002).Take());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Chat().UserID() == 0; }, kWaitMs));
}

}  // namespace
}  // namespace kal::room::test
