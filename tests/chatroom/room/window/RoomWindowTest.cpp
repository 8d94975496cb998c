// The room window over its real channel: entering reaches the room server's line on
// 127.0.0.1, the pump runs on the window's timer, leaving goes out as the window goes, the hall
// hears the window's messages as queued calls, and the messaging client's window and the
// location service are reached as other programs are.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "RoomWindowRig.h"
#include "chatroom/media/kalAVRecv.h"
#include "chatroom/room/window/LocationLookup.h"
#include "chatroom/room/window/SubMenu.h"
#include "chatroom/room/window/UserTreeView.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "messenger/forms/frmShowMessage.h"
#include "peers/HttpResponder.h"
#include "platform/base/Gbk.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/HintPause.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal::room::test {
namespace {

// Puts the room window and the location lookup through their work over loopback sockets, with the
// test playing the servers. A window comes from MakeWindow, Enter or Joined; room_ then collects
// what it sent and answers to the client port, and its messages and lines are read back from the
// lists the tests compare. Sockets, timers and queued calls move only while the event loop runs,
// so results that come later are awaited with QTest::qWaitFor. MessengerWindow stands in for the
// messaging client, and LocationLookupTest runs the lookup alone against a small web server.
class RoomWindowTest : public RoomWindowRig {};

TEST_F(RoomWindowTest, EnteringNamesTheRoomAndSendsTheJoinToTheRoomsOwnLine) {
    SetHintPause(900);
    // The pause was set to 900 just before, so the 200 checked next can only come from making or
    // entering the window, not from a value left by an earlier test.
    TfrmChatMulti& w = Enter(2);
    EXPECT_EQ(HintPause(), 200) << "tool tips show after 200 ms in the program";
    EXPECT_EQ(w.btnRoomName->text(), "测试房间(205)");
    EXPECT_EQ(w.windowTitle(), "(205)测试房间");
    EXPECT_TRUE(w.PumpRunning());
    const auto join = room_.WaitFor(20013);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->Plain.size(), TRoomCore::kJoinSize);
    // The join has to go to the chosen line alone; anything collected here would mean that it went
    // to another one as well.
    EXPECT_TRUE(elsewhere_.Take().empty());
}

TEST_F(RoomWindowTest, ARoomOnNoLineIsNotEnteredAndAsksToBeClosed) {
    TfrmChatMulti& w = MakeWindow();
    int closes = 0;
    // The handler has to be in place before Enter, because the refusal comes while entering and
    // the checks below follow without a wait of their own.
    w.OnRoomClose = [&] { ++closes; };
    Enter(7);
    EXPECT_FALSE(w.PumpRunning());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(notices_, std::vector<std::string>{"房间服务器配置错误，无法进入房间"});
}

TEST_F(RoomWindowTest, TheWindowLeavesTheRoomAsItGoes) {
    Enter();
    const auto join = room_.WaitFor(20013);
    ASSERT_TRUE(join);
    // Destroying the window is what sends the leave, so the reference from Enter is not kept: it
    // would dangle from here on.
    window_.reset();
    const auto leave = room_.WaitFor(20015);
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->Plain.size(), TRoomCore::kLeaveSize);
    // The same source port on both packets shows that the leave went out over the socket that had
    // joined.
    EXPECT_EQ(leave->FromPort, join->FromPort);
}

TEST_F(RoomWindowTest, TheJoinAnswerAndReturnToHallReachTheHallAsQueuedCalls) {
    TfrmChatMulti& w = Enter();
    const auto join = room_.WaitFor(20013);
    ASSERT_TRUE(join);
    // 20111 comes back on the room line; the window's own timer pumps it.
    room_.Answer(join->FromPort, Incoming(20111, 34).U32(20, 0x01020304).U16(24, 0x0506));
    // Two steps need the event loop here: the timer's pump that takes the packet, and the queued
    // call that brings the message to the hall.
    ASSERT_TRUE(HallHeard(1));
    EXPECT_EQ(hallMessages_, std::vector<quint32>{TfrmChatMulti::WM_HALL_ROOM_NAME});

    QTest::mouseClick(w.btnReturnHall, Qt::LeftButton);
    // Posted, not sent: the hall hears it once the click is over.
    EXPECT_EQ(hallMessages_.size(), 1u);
    ASSERT_TRUE(HallHeard(2));
    EXPECT_EQ(hallMessages_[1], TfrmChatMulti::WM_HALL_SHOW_HALL);
    EXPECT_TRUE(w.isVisible()) << "the room stays open behind the hall page";
}

TEST_F(RoomWindowTest, PersonalDetailsOpenOnceAndComeToTheFrontAfterwards) {
    TfrmChatMulti& w = Enter();
    QTest::mouseClick(w.btnSelfInfo, Qt::LeftButton);
    QTest::mouseClick(w.btnSelfInfo, Qt::LeftButton);
    // This stops the test unless there is exactly one entry, since the first one is deleted below.
    ASSERT_EQ(selfInfos_.size(), 1u);
    // Closed and gone, the next click opens a new one.
    delete selfInfos_[0].data();
    QTest::mouseClick(w.btnSelfInfo, Qt::LeftButton);
    // The list keeps the entry of the deleted window, so 2 counts the windows opened so far, not
    // those open now.
    EXPECT_EQ(selfInfos_.size(), 2u);
}

TEST_F(RoomWindowTest, SilenceClosesTheRoomWithItsNoticeAndStopsThePump) {
    TfrmChatMulti& w = Enter();
    int closes = 0;
    w.OnRoomClose = [&] { ++closes; };
    // Nothing from the room server for 300 s; the next keep-alive tick notices.
    for (int i = 0; i < 11000 && closes == 0; ++i) {
        // The clock is moved by hand and the tick called directly, so the 300 s pass without real
        // waiting. The bound of 11000 ticks covers them only while kPumpInterval is at least about
        // 27.3 ms (300000 / 11000); a shorter interval needs a higher bound.
        clock_.Advance(TRoomCore::kPumpInterval);
        w.PumpTick();
    }
    // The loop ends with the tick that closes the room, so 1 means that this tick asked once and
    // not twice.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(notices_, std::vector<std::string>{"您因为网络连接超时而退出房间"});
    EXPECT_FALSE(w.PumpRunning());
}

TEST_F(RoomWindowTest, QuestionsAndMessagesUseTheProgramsBoxes) {
    TfrmChatMulti& w = MakeWindow();
    std::vector<std::pair<std::string, QuestionButtons>> asked;
    SetQuestionSink([&](const QString& text, const QString& caption, QuestionButtons buttons) {
        // Caption and text go into one string in a fixed order, so a call that swapped the two
        // would fail the comparison below.
        asked.emplace_back(S(caption + "|" + text), buttons);
        // Only the OK/Cancel question is answered with yes. The two calls then have to return
        // different results, which shows that the answer is handed through and not fixed.
        return buttons == QuestionButtons::OkCancel;
    });
    EXPECT_TRUE(w.AskOkCancel("确定要查封此房间吗？", "查封房间"));
    EXPECT_FALSE(w.AskYesNo("甲[5]请求录制你的视频,是否同意?", "提示"));
    w.ShowMessage("查封房间成功！", "查封房间");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, "查封房间|确定要查封此房间吗？");
    EXPECT_EQ(asked[0].second, QuestionButtons::OkCancel);
    EXPECT_EQ(asked[1].second, QuestionButtons::YesNo);
    EXPECT_EQ(boxes_, std::vector<std::string>{"查封房间成功！"});
}

TEST_F(RoomWindowTest, TheMemberListFillsTheTreesAndTheirTabs) {
    TfrmChatMulti& w = Joined();
    EXPECT_EQ(Ids(w.TreeNodes(TfrmChatMulti::Tree::User)).size(), 3u);
    // The number in a caption has to agree with the nodes of its tree: three members, no manager,
    // and 5001 alone in the queue.
    EXPECT_EQ(w.pcUsers->tabText(0), "朋友(3)");
    EXPECT_EQ(w.pcUsers->tabText(1), "管理(0)");
    EXPECT_EQ(Ids(w.TreeNodes(TfrmChatMulti::Tree::Order)), std::vector<std::uint32_t>{5001});
    EXPECT_EQ(w.pcUsers->tabText(2), "麦序(1)");
}

// The server's queue list rebuilds the queue tree in its order; a member it names twice keeps
// the one node.
TEST_F(RoomWindowTest, AQueueListRebuildsTheQueueTreeWithOneNodeAMember) {
    TfrmChatMulti& w = Joined();
    // The count stands at offset 16 and the entries follow from 20, 8 bytes each, so the ids lie
    // at 20, 28 and 36 and the size is 20 + 8 * 3 = 44. The list reads 5002, 5001, 5002; the
    // second 5002 adds no node, and the first keeps its place at the front.
    room_.Answer(clientPort_,
                 Incoming(8011, 20 + 8 * 3).U32(16, 3).U32(20, 5002).U32(28, 5001).U32(36, 5002));
    const std::vector<std::uint32_t> queue{5002, 5001};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Ids(w.TreeNodes(TfrmChatMulti::Tree::Order)) == queue; }, kWaitMs));
    // The wait above only says yes or no; comparing once more prints the ids that were found when
    // it fails.
    EXPECT_EQ(Ids(w.TreeNodes(TfrmChatMulti::Tree::Order)), queue);
    EXPECT_EQ(w.pcUsers->tabText(2), "麦序(2)");
}

TEST_F(RoomWindowTest, TheSearchBoxNarrowsTheMemberTreeByNicknameOrId) {
    TfrmChatMulti& w = Joined();
    struct Case {
        const char* typed;
        std::vector<std::uint32_t> shown;
    };
    // "500" is part of two ids and leaves the third member out, the blanks around the nickname
    // must not count, and the last text matches nobody, which empties the tree.
    const Case cases[] = {{"500", {5001, 5002}}, {" 小红 ", {5002}}, {"无此人", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A commit string is inserted into the text already there, so without this the second case
        // would search for "500 小红 ".
        w.bsEditSearch->clear();
        // As an input method hands over what the user typed.
        QInputMethodEvent typed;
        typed.setCommitString(QString::fromUtf8(c.typed));
        QApplication::sendEvent(w.bsEditSearch, &typed);
        auto shown = Ids(w.TreeNodes(TfrmChatMulti::Tree::User));
        // Only the set of members matters here, so the order of the tree is taken out of the
        // comparison.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(w.pcUsers->tabText(0), QStringLiteral("朋友(%1)").arg(c.shown.size()));
    }
    w.bsEditSearch->clear();
    EXPECT_EQ(w.TreeNodes(TfrmChatMulti::Tree::User).size(), 3u);
}

TEST_F(RoomWindowTest, ARightClickOnAMemberOpensHisMenuWithTheViewersRights) {
    TfrmChatMulti& w = Joined();
    const QStringList items = w.OpenMemberMenuAt(5002);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(w.UserMenu->isVisible());
    EXPECT_EQ(w.UserMenu->UserID, 5002u);
    // QStringList::contains compares whole entries, so a caption with a mark in front, like the
    // one for kicking below, would not be found here.
    EXPECT_TRUE(items.contains("查看用户资料"));
    EXPECT_TRUE(items.contains("加用户为好友"));
    // A registered member without rights may kick nobody.
    EXPECT_TRUE(items.contains("!踢出房间"));
    EXPECT_FALSE(items.contains("选中赠送用户")) << "hidden in the room";
    // Nothing for the own user.
    w.UserMenu->hide();
    // The menu of 5002 was hidden first; left open, it could still take the click that the next
    // check expects to fail.
    EXPECT_TRUE(w.OpenMemberMenuAt(kOwnID).isEmpty());
    EXPECT_FALSE(w.ClickMemberMenu("加用户为好友")) << "no menu is open";
}

TEST_F(RoomWindowTest, TheSlotPanelsLieSideBySideWithTheirCaptions) {
    TfrmChatMulti& w = Joined(0x05);  // slots 0 and 1 open, 2 and 3 closed
    std::vector<QString> captions;
    for (const auto& panel : w.MicPanels) {
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->parentWidget(), w.pnlAV);
        EXPECT_TRUE(panel->isVisible());
        captions.push_back(panel->CaptionText());
    }
    EXPECT_EQ(captions, (std::vector<QString>{"当前无人", "当前无人", "关 闭", "关 闭"}));
    // Evenly spread from the left edge of the video area, each in its home.
    w.resize(1200, 600);
    // The resize reaches the layout through events, so they are run before positions are read;
    // otherwise the old places could be measured.
    QTest::qWait(0);
    EXPECT_EQ(w.MicPanels[0]->x(), 3);
    const int step = w.MicPanels[1]->x() - w.MicPanels[0]->x();
    // A distance between left edges greater than one panel's width leaves a gap, so neighbours do
    // not overlap.
    EXPECT_GT(step, w.MicPanels[0]->width()) << "side by side";
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(w.MicPanels[i]->x() - w.MicPanels[i - 1]->x(), step) << i;
        // The stored home has to follow the layout, not stay at the place from before the resize.
        EXPECT_EQ(w.MicHome[i], w.MicPanels[i]->geometry());
    }
    // QRect::right() is x + width - 1, so the last column inside a parent 1200 wide is 1199.
    EXPECT_LE(w.MicPanels[3]->geometry().right(), w.pnlAV->width() - 1);
    // A wider window spreads them further apart.
    w.resize(1500, 600);
    QTest::qWait(0);
    EXPECT_GT(w.MicPanels[1]->x() - w.MicPanels[0]->x(), step);
}

// The messaging client's main window of the own id, as a listening endpoint.
class MessengerWindow {
public:
    MessengerWindow() : endpoint_("TfrmChatIM", QString::number(kOwnID)) {
        // The signal is connected before Listen can be called, so no message arrives unrecorded.
        // The handler holds this object's address, so the object has to stay where it was built.
        QObject::connect(&endpoint_, &LocalEndpoint::MessageReceived,
                         [this](const LocalMessage& msg) { Heard.push_back(msg); });
    }
    bool Listen() { return endpoint_.Listen(); }
    // The count is the total since construction, not the number of new messages. It returns at
    // once when enough are there, and more than asked for also pass.
    bool WaitFor(std::size_t count) {
        return QTest::qWaitFor([&] { return Heard.size() >= count; }, kWaitMs);
    }
    std::vector<LocalMessage> Heard;

private:
    // Declared after Heard and so destroyed before it: the handler can't write into a list that is
    // already gone.
    LocalEndpoint endpoint_;
};

TEST_F(RoomWindowTest, TheFriendProposalAndTheInvitationReachTheMessagingClientOfTheOwnId) {
    MessengerWindow messenger;
    // The endpoint has to listen before anything is sent, because a proposal without a listener is
    // simply dropped.
    ASSERT_TRUE(messenger.Listen());
    TfrmChatMulti& w = Enter();
    w.ProposeFriend(5002, "小红");
    w.OnInviteFriend();
    ASSERT_TRUE(messenger.WaitFor(2));
    const LocalMessage& proposal = messenger.Heard[0];
    EXPECT_EQ(proposal.message, TfrmChatMulti::WM_COPYDATA);
    EXPECT_EQ(proposal.wParam, WindowRegistry::Instance().Token(&w));
    EXPECT_EQ(proposal.lParam, 5002);
    // The nickname travels in GBK with a closing zero: two characters of two bytes each and the
    // zero make 5 bytes, where UTF-8 would give 7.
    EXPECT_EQ(proposal.bytes, QByteArray::fromStdString(Gbk::FromUtf8("小红")) + '\0');
    const LocalMessage& invitation = messenger.Heard[1];
    EXPECT_EQ(invitation.message, TfrmChatMulti::WM_INVITE_FRIENDS);
    EXPECT_EQ(invitation.wParam, kRoomID);
    EXPECT_EQ(invitation.lParam, 0);
    EXPECT_TRUE(invitation.bytes.isEmpty());
}

TEST_F(RoomWindowTest, TheMenusAddFriendItemProposesTheMemberToTheMessagingClient) {
    MessengerWindow messenger;
    ASSERT_TRUE(messenger.Listen());
    TfrmChatMulti& w = Joined();
    ASSERT_TRUE(w.OpenMemberMenuAt(5002).contains("加用户为好友"));
    ASSERT_TRUE(w.ClickMemberMenu("加用户为好友"));
    EXPECT_FALSE(w.UserMenu->isVisible());
    ASSERT_TRUE(messenger.WaitFor(1));
    EXPECT_EQ(messenger.Heard[0].message, TfrmChatMulti::WM_COPYDATA);
    EXPECT_EQ(messenger.Heard[0].lParam, 5002);
    // The test names only the id and the item here, so the nickname has to come from the room's
    // own member data.
    EXPECT_EQ(messenger.Heard[0].bytes, QByteArray::fromStdString(Gbk::FromUtf8("小红")) + '\0');
}

// The location of an address comes from the web while the room goes on: the next packet is
// handled before the slow answer, and the line comes when the answer does.
TEST_F(RoomWindowTest, AnAddressAnswerShowsItsLocationLaterWhileThePumpGoesOn) {
    kal::test::HttpResponder web;
    web.ServeAnyQuery("/getip", "text/plain; charset=utf-8", "广东省广州市 电信");
    // Holding the answer fixes the order of events, so the checks in between don't depend on how
    // fast the web server is.
    web.Hold();
    config_.IPLookupHost = "127.0.0.1:" + std::to_string(web.Port());
    LoggedRoomWindow& w = Joined();
    room_.Answer(clientPort_,
                 Incoming(19010, 32).U32(20, 5002).U32(24, Ip("61.144.56.101")).I32(28, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.RequestLines().size() == 1; }, kWaitMs));
    EXPECT_EQ(web.RequestLines()[0], "GET /getip?ip=61.144.56.101 HTTP/1.1");

    // The value at offset 28 picks the outcome: 0 with an address at 24 started the lookup above,
    // while -1 gives the line about a member who has left and needs no address.
    room_.Answer(clientPort_, Incoming(19010, 32).U32(20, 5001).I32(28, -1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.HasLine("用户5001已退出房间或不存在!"); }, kWaitMs));
    EXPECT_FALSE(w.HasLine("地址:")) << "the location is still on its way";
    EXPECT_TRUE(w.PumpRunning());

    web.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.HasLine("地址:"); }, kWaitMs));
    EXPECT_TRUE(
        w.HasLine("4 0 查看IP:用户<a href=\"link[5002]\">[5002]</a>的IP:61.144.56.101 "
                  "地址:广东省广州市 电信"))
        << w.Lines.back();
}

TEST_F(RoomWindowTest, WithoutTheMessagingClientTheProposalAndTheInvitationDoNothing) {
    TfrmChatMulti& w = Enter();
    w.ProposeFriend(5002, "小红");
    w.OnInviteFriend();
    // Nobody listens under the messaging client's name in this test, and the user is not told so:
    // no box, no notice, and the room runs on.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(w.PumpRunning());
}

class LocationLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_.ServeAnyQuery("/getip", "text/plain; charset=utf-8", "广东省广州市 电信");
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(web_.Port()); }

    kal::test::HttpResponder web_;
    // Declared after web_, so the lookup is destroyed while the server it talks to still exists.
    TLocationLookup lookup_;
};

TEST_F(LocationLookupTest, TheAnswerComesLaterAsUtf8TextForTheAddressAsked) {
    std::optional<std::string> location;
    lookup_.Lookup(Host(), "61.144.56.101", [&](const std::string& text) { location = text; });
    // Checked before the event loop runs again, so a callback made inside Lookup itself would fail
    // here.
    EXPECT_FALSE(location) << "the caller never waits for the network";
    ASSERT_TRUE(QTest::qWaitFor([&] { return location.has_value(); }, kWaitMs));
    EXPECT_EQ(*location, "广东省广州市 电信");
    ASSERT_EQ(web_.RequestLines().size(), 1);
    EXPECT_EQ(web_.RequestLines()[0], "GET /getip?ip=61.144.56.101 HTTP/1.1");
}

TEST_F(LocationLookupTest, NoHostABadAddressOrAFailedRequestGiveTheEmptyText) {
    struct Case {
        const char* what;
        std::string host;
        std::string address;
        bool asks;  // a request reaches the web server
    };
    const Case cases[] = {
        {"no lookup host", "", "61.144.56.101", false},
        {"a host with a path", Host() + "/x?y=", "61.144.56.101", false},
        {"not an IPv4 address", Host(), "61.144.56.101&ip=1.1.1.1", false},
        {"not an address at all", Host(), "<b>x</b>", false},
        {"a port out of range", "127.0.0.1:70000", "1.2.3.4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server is shared by all rows and keeps its request lines, so each row counts only
        // what it added.
        const int before = static_cast<int>(web_.RequestLines().size());
        std::optional<std::string> location;
        lookup_.Lookup(c.host, c.address, [&](const std::string& text) { location = text; });
        // The callback is owed even when the lookup is refused. The optional tells an empty answer
        // from none at all, and the wait accepts a callback made at once as well as a later one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return location.has_value(); }, kWaitMs));
        EXPECT_EQ(*location, "");
        EXPECT_EQ(static_cast<int>(web_.RequestLines().size()) - before, c.asks ? 1 : 0);
    }
}

TEST_F(LocationLookupTest, AnErrorStatusGivesTheEmptyText) {
    kal::test::HttpResponder empty;  // answers 404 to everything
    std::optional<std::string> location;
    lookup_.Lookup("127.0.0.1:" + std::to_string(empty.Port()), "1.2.3.4",
                   [&](const std::string& text) { location = text; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return location.has_value(); }, kWaitMs));
    EXPECT_EQ(*location, "");
    // One request line shows that the empty text came from the 404 and not from a refusal before
    // asking, and that the request was not repeated.
    EXPECT_EQ(empty.RequestLines().size(), 1);
}

}  // namespace
}  // namespace kal::room::test
