// The multi-person windows inside one logged-in main window, with the scripted server pushing
// what other members would send: the member picker and its docked tree, the routing of the
// chat's notices to the window of their session, the block links and magic emotions as the user
// clicks them, and the pictures of both windows.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <map>

#include "ChatFixture.h"
#include "ChatTestSupport.h"
#include "FlashDriver.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/frmSelectFriend.h"
#include "messenger/chat/frmSelectMultiFriend.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ConversationNotices.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/html/FontMap.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kFirstExtraFriend = 20001;
constexpr int kExtraFriends = 6;
const QString kSession = QStringLiteral("424242");

class MultiChatWindows : public ChatWindowsTest {
protected:
    // A has six more friends (offline, named by their ids) beside B.
    TfrmChatIM& LogInWithFriends() {
        server_->UpdateWorld([](ImWorld& w) {
            for (ImAccount& a : w.accounts) {
                if (a.record.UserID != kUserA) continue;
                for (int i = 0; i < kExtraFriends; ++i)
                    a.friends.push_back({kFirstExtraFriend + i, 0});
            }
        });
        TfrmChatIM& a = LogIn(kUserA);
        EXPECT_TRUE(
            WaitFor([&] { return a.Core().UserStore.FindFriend(kFirstExtraFriend).has_value(); }));
        return a;
    }

    static void ClickBox(TfrmSelectFriend* tree, std::uint32_t id) {
        QTreeWidgetItem* item = tree->FriendItem(id);
        ASSERT_NE(item, nullptr) << id;
        QTreeWidget* view = tree->Tree();
        view->scrollToItem(item);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualItemRect(item);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }

    static TUserRecord Member(std::uint32_t id, const char* nick) {
        TUserRecord r;
        r.UserID = id;
        r.NickName = nick;
        r.Sex = 1;
        r.Province = "浙江";
        return r;
    }

    // What B, the host, sends A when it invites A into kSession with C already there.
    void PushInvitation() {
        const TUserRecord host = Member(kUserB, "用户二");
        ASSERT_TRUE(server_->SendCommandTo(
            kUserA, BuildAVRequest(host, kUserA, S(kSession), true, ImLoopback(), 9100)));
        ASSERT_TRUE(WaitFor([] { return FindMultiForm(kSession) != nullptr; }));
        ASSERT_TRUE(
            server_->SendCommandTo(kUserA, BuildMultiJoin(host, kUserA, S(kSession), true, host)));
        ASSERT_TRUE(server_->SendCommandTo(
            kUserA, BuildMultiJoin(host, kUserA, S(kSession), false, Member(kStranger, "路人甲"))));
        ASSERT_TRUE(WaitFor([] { return FindMultiForm(kSession)->Chat().Members().size() == 3; }));
    }

    // "加入多人聊天" of B's menu in A's friend tree: the picker it opened, or null.
    static TfrmSelectMultiFriend* OpenPickerFromB(TfrmChatIM& a) {
        emit a.ChatMultiRequested(kUserB);
        Settle();
        TfrmSelectMultiFriend* picker = nullptr;
        for (QWidget* x : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfrmSelectMultiFriend*>(x)) picker = p;
        return picker;
    }

    // A chat of A's own with B and the first extra friend, started from B's menu through the
    // picker as the user does: `own` is the creator's window (callers wrap this in
    // ASSERT_NO_FATAL_FAILURE).
    void StartOwnChat(TfrmChatIM& a, TfrmChatMulti*& own) {
        TfrmSelectMultiFriend* picker = OpenPickerFromB(a);
        ASSERT_NE(picker, nullptr);
        // B, whose menu opened the picker, is picked already.
        EXPECT_EQ(picker->Picked(), (std::vector<std::uint32_t>{kUserB}));
        ClickBox(picker->FriendTree(), kFirstExtraFriend);
        QTest::mouseClick(picker->findChild<QPushButton*>("bsSkinButton1"), Qt::LeftButton);
        own = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            Settle();
            for (QWidget* x : WindowRegistry::Instance().FindAll("kal::TfrmChatMulti"))
                if (auto* m = qobject_cast<TfrmChatMulti*>(x); m && m->IsCreator()) own = m;
            return own != nullptr;
        }));
    }

    // A right click on the member's row, through the window as the desktop delivers it: the
    // menu that popped up, or null. The row under the mouse becomes the current one either way,
    // which shows that the click reached it.
    static QMenu* RightClickMember(TfrmChatMulti& w, std::uint32_t id) {
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTreeWidget* list = w.Members();
        const auto items = list->findItems(QString::number(id), Qt::MatchExactly, 0);
        EXPECT_EQ(items.size(), 1) << id;
        if (items.size() != 1) return nullptr;
        const QPoint at = list->viewport()->mapTo(&w, list->visualItemRect(items[0]).center());
        QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, at);
        Settle();
        EXPECT_EQ(list->currentItem(), items[0]) << "the click missed the row of " << id;
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

TEST_F(MultiChatWindows, PickerListsUpToFiveFriendsOnceAndKeepsItsTreeDocked) {
    TfrmChatIM& a = LogInWithFriends();
    server_->ClearRecords();
    TfrmSelectMultiFriend* picker = OpenPickerFromB(a);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), "发起多人视频聊天");
    // Shown: the relay address is asked for.
    ASSERT_TRUE(server_->WaitForRequest(19050, 1, std::chrono::seconds(10)));
    TfrmSelectFriend* tree = picker->FriendTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());

    // Opened from B's menu: B is picked already. Clear, check: one item. Clearing an unlisted
    // friend changes nothing.
    EXPECT_TRUE(tree->IsChecked(kUserB));
    EXPECT_EQ(picker->Picked(), (std::vector<std::uint32_t>{kUserB}));
    ClickBox(tree, kUserB);
    EXPECT_TRUE(picker->Picked().empty());
    ClickBox(tree, kUserB);
    EXPECT_EQ(picker->Picked(), (std::vector<std::uint32_t>{kUserB}));
    picker->FriendPicked(kFirstExtraFriend, false);
    EXPECT_EQ(picker->Picked(), (std::vector<std::uint32_t>{kUserB}));
    QTreeWidgetItem* row = picker->List()->topLevelItem(0);
    EXPECT_EQ(row->text(0), "10002");
    EXPECT_EQ(row->text(1), "用户二");

    // Five at most; the sixth is refused with the notice and its box stays as clicked.
    for (int i = 0; i < 4; ++i) ClickBox(tree, kFirstExtraFriend + i);
    EXPECT_EQ(picker->Picked().size(), 5u);
    notices.clear();
    ClickBox(tree, kFirstExtraFriend + 4);
    EXPECT_EQ(picker->Picked().size(), 5u);
    EXPECT_EQ(notices, (std::vector<std::string>{"已达到人数上线！"}));
    EXPECT_TRUE(tree->IsChecked(kFirstExtraFriend + 4));

    // The tree follows the picker's moves and size.
    picker->move(picker->x() + 37, picker->y() + 11);
    picker->resize(picker->width(), picker->height() + 40);
    EXPECT_TRUE(WaitFor([&] {
        return tree->frameGeometry().left() == picker->frameGeometry().right() + 1 &&
               tree->frameGeometry().top() == picker->frameGeometry().top() &&
               tree->frameGeometry().height() == picker->frameGeometry().height();
    }));

    // "取消": nothing starts, the picker goes with its tree.
    const QPointer<TfrmSelectFriend> gone(tree);
    picker->findChild<QPushButton*>("bsSkinButton2")->click();
    Settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(WindowRegistry::Instance().FindAll("kal::TfrmChatMulti").isEmpty());
    EXPECT_EQ(server_->RequestCount(cmd::MultiAVRequest), 0u);
}

// Messages go to the window of their session only; what a member wrote is shown through the
// transcript's allow-list; nothing opens for a message, a join or a leave without a window.
TEST_F(MultiChatWindows, NoticesReachOnlyTheWindowOfTheirSession) {
    TfrmChatIM& a = LogIn(kUserA);
    const TUserRecord host = Member(kUserB, "用户二");
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildMultiChatMessage(host, "999", kUserA, "<b>lost</b>", 0, 45000)));
    ASSERT_TRUE(server_->SendCommandTo(kUserA, BuildMultiJoin(host, kUserA, "999", true, host)));
    PushInvitation();
    TfrmChatMulti* w = FindMultiForm(kSession);
    EXPECT_FALSE(w->IsCreator());
    EXPECT_EQ(w->HostID(), kUserB);
    EXPECT_EQ(WindowRegistry::Instance().FindAll("kal::TfrmChatMulti").size(), 1);
    EXPECT_EQ(w->PanelUsers()[0], kUserB);  // the host's stream is taken up

    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildMultiChatMessage(host, S(kSession), kUserA,
                                      "<FONT STYLE=\"x\">hi<img src=x onerror=alert(1)>"
                                      "<script>alert(2)</script></FONT>",
                                      0, 45000)));
    ASSERT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("hi"); }));
    const QString html = BodyHtml(*w->Transcript());
    EXPECT_FALSE(html.contains("onerror")) << html.toStdString();
    EXPECT_FALSE(html.contains("<script")) << html.toStdString();
    EXPECT_FALSE(BodyText(*w->Transcript()).contains("lost"));
    EXPECT_TRUE(BodyText(*w->Transcript()).contains("用户二 邀请您加入多人视频对话"));

    // A member leaves: removed; the host ends the chat: the notice, the window goes.
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildMultiLeave(Member(kStranger, "路人甲"), kUserA, S(kSession), false)));
    ASSERT_TRUE(WaitFor([&] { return w->Chat().Members().size() == 2; }));
    const QPointer<TfrmChatMulti> window(w);
    ASSERT_TRUE(server_->SendCommandTo(kUserA, BuildMultiLeave(host, kUserA, S(kSession), true)));
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return window.isNull();
    }));
    EXPECT_EQ(notices, (std::vector<std::string>{"主持人结束了多人聊天！"}));
    EXPECT_EQ(a.AVSendUsers(), 0);
}

// The links of the blocks, clicked in the transcript: a refusal goes to the inviter only and
// marks its block; the creator's cancel goes to every other member.
TEST_F(MultiChatWindows, BlockLinksDeclineAndCancel) {
    TfrmChatIM& a = LogInWithFriends();
    PushInvitation();
    TfrmChatMulti* w = FindMultiForm(kSession);
    ASSERT_TRUE(WaitFor([&] { return BodyHtml(*w->Transcript()).contains("VHdecline_10002"); }));
    // The block's picture, from the program folder's Images, shows.
    EXPECT_TRUE(WaitFor([&] {
        return Eval(*w->Transcript(),
                    "(function(){const p=[...document.images].filter(i=>i.id.endsWith('_img'));"
                    "return p.length>0&&p.every(i=>i.complete&&i.naturalWidth>0);})()")
            .toBool();
    }));
    server_->ClearRecords();
    const auto addressed = [&](std::uint32_t code, std::size_t offset) {
        std::set<std::uint32_t> to;
        for (const ImRequest& r : server_->RequestsOf(code))
            to.insert(ByteReader(r.bytes).At(offset).U32());
        return to;
    };

    // The page's navigation reaches the window through this thread's events: wait with them
    // running.
    const auto sent = [&](std::uint32_t code, std::size_t count) {
        return WaitFor([&] {
            Settle();
            return server_->RequestCount(code) >= count;
        });
    };
    ASSERT_TRUE(chat_test::ClickOn(*w->Transcript(), R"(a[href="VHdecline_10002"])"));
    ASSERT_TRUE(sent(cmd::MultiAVResponse, 1));
    EXPECT_EQ(addressed(cmd::MultiAVResponse, 26), (std::set<std::uint32_t>{kUserB}));
    EXPECT_EQ(server_->RequestsOf(cmd::MultiAVResponse)[0].bytes[76], 0);
    EXPECT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("（已拒绝）"); }));

    // A chat of A's own with B and another friend, made through the picker: its blocks for the
    // invited members carry the cancel links.
    TfrmChatMulti* own = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOwnChat(a, own));
    const QString cancel = QStringLiteral(R"(a[href="VHCancel_%1"])").arg(kFirstExtraFriend);
    ASSERT_TRUE(WaitFor([&] { return !chat_test::CentreOf(*own->Transcript(), cancel).isNull(); }));
    server_->ClearRecords();
    ASSERT_TRUE(chat_test::ClickOn(*own->Transcript(), cancel));
    ASSERT_TRUE(sent(cmd::MultiAVCancel, 2));
    EXPECT_EQ(addressed(cmd::MultiAVCancel, 28),
              (std::set<std::uint32_t>{kUserB, kFirstExtraFriend}));

    EXPECT_TRUE(server_->Violations().empty());
}

// The member menu is the host's: a right click on a member in an invited member's window opens
// nothing; in the host's window it offers every item, and "请他离开" sends the member under the
// mouse away with the host's leave.
TEST_F(MultiChatWindows, OnlyTheHostsWindowOpensTheMemberMenu) {
    TfrmChatIM& a = LogInWithFriends();
    PushInvitation();
    TfrmChatMulti* invited = FindMultiForm(kSession);
    ASSERT_NE(invited, nullptr);
    QMenu* offered = RightClickMember(*invited, kStranger);
    EXPECT_EQ(offered, nullptr) << "an invited member's window";
    if (offered) offered->close();

    TfrmChatMulti* own = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOwnChat(a, own));
    QMenu* menu = RightClickMember(*own, kUserB);
    ASSERT_NE(menu, nullptr) << "the host's window";
    std::map<QString, std::pair<QString, bool>> items;
    for (QAction* action : menu->actions())
        items[action->objectName()] = {action->text(), action->isEnabled()};
    const std::map<QString, std::pair<QString, bool>> expected = {
        {"SingleChat", {"与他/她文字聊天", true}},
        {"N9", {"邀请好友", true}},
        {"N8", {"请他离开", true}},
        {"QuestAV", {"邀请视频聊天", true}},
        {"CloseAV", {"关闭视频聊天", true}},
    };
    EXPECT_EQ(items, expected);

    server_->ClearRecords();
    QAction* away = menu->findChild<QAction*>("N8");
    ASSERT_NE(away, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(away).center());
    ASSERT_TRUE(WaitFor([&] { return server_->RequestCount(cmd::MultiLeave) >= 1; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(server_->RequestCount(cmd::MultiLeave), 1u);
    ByteReader leave(server_->RequestsOf(cmd::MultiLeave)[0].bytes);
    EXPECT_EQ(leave.At(18).U32(), kUserA);
    EXPECT_EQ(Gbk::ReadShortUtf8(leave.At(22), kMultiSessionCapacity), S(own->SessionID()));
    EXPECT_EQ(leave.At(33).U8(), 1);
    EXPECT_EQ(leave.At(34).U32(), kUserB);
    EXPECT_TRUE(own->Members()->findItems(QString::number(kUserB), Qt::MatchExactly, 0).isEmpty());
    EXPECT_EQ(own->Members()->topLevelItemCount(), 2);
    EXPECT_TRUE(server_->Violations().empty());
}

// The chat panel's magic emotion button: the animation chosen in the picker's page goes to every
// other member as 20101; a 20102 of the chat shows its notice and the animation plays once round.
TEST_F(MultiChatWindows, MagicEmotionsThroughThePickerAndThePlayer) {
    HttpResponder web;
    ServeFlashPages(web, ProgramDir());
    PlayerWatch players;
    LogIn(kUserA);
    PushInvitation();
    TfrmChatMulti* w = FindMultiForm(kSession);
    server_->ClearRecords();

    QPointer<TfrmSelectFlash> picker = PressFlashButton(w->ChatPanel());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(chat_test::ClickOn(*picker->Page(), QStringLiteral("#n12")));
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return picker.isNull() && server_->RequestCount(cmd::MultiMagicEmotion) >= 2;
    }));
    std::set<std::uint32_t> to;
    for (const ImRequest& r : server_->RequestsOf(cmd::MultiMagicEmotion)) {
        ASSERT_EQ(r.bytes.size(), 128u);
        ByteReader p(r.bytes);
        EXPECT_EQ(p.At(18).U32(), kUserA);
        EXPECT_EQ(p.At(103).U32(), 12u);
        to.insert(p.At(68).U32());
    }
    EXPECT_EQ(to, (std::set<std::uint32_t>{kUserB, kStranger}));
    EXPECT_EQ(players.shown, 0);  // the sender plays nothing

    // B's animation 12 arrives as the server hands it on.
    ByteWriter notice;
    notice.Bytes(BuildMagicEmotion(Member(kUserB, "用户二"), kUserA, "用户一", 12, true));
    notice.At(4).U32(cmd::MultiMagicEmotionReceived);
    notice.At(26);
    Gbk::WriteShortUtf8(notice, S(kSession), kMultiSessionCapacity);
    notice.At(107);
    Gbk::WriteShortUtf8(notice, "烟花", 20);
    ASSERT_TRUE(server_->SendCommandTo(kUserA, notice.Take()));
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).contains("收到来自 用户二 的魔法表情 烟花"); }));
    ASSERT_TRUE(WaitFor(
        [&] {
            Settle();
            return players.framesAtEnd.size() == 1;
        },
        20000));
    EXPECT_EQ(players.shown, 1);
    EXPECT_EQ(players.framesAtEnd[0], 3);
    EXPECT_EQ(web.RequestsFor(QStringLiteral("/magic/0012.gif")), 1);
    // Played once round, the player has gone.
    EXPECT_TRUE(WaitFor([] {
        Settle();
        const QWidgetList all = QApplication::topLevelWidgets();
        return std::none_of(all.begin(), all.end(),
                            [](QWidget* x) { return qobject_cast<TfrmShowFlash*>(x); });
    }));
    EXPECT_TRUE(server_->Violations().empty());
}

// The host stops its video: the member stops its own and tells every other member.
TEST_F(MultiChatWindows, TheHostsStopEndsTheMembersVideoForEveryone) {
    LogIn(kUserA);
    PushInvitation();
    server_->ClearRecords();
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildAVStop(Member(kUserB, "用户二"), kUserA, S(kSession), true)));
    // The stop is handled on this thread: wait with its events running.
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return server_->RequestCount(cmd::MultiAVStop) >= 2;
    }));
    std::set<std::uint32_t> to;
    for (const ImRequest& r : server_->RequestsOf(cmd::MultiAVStop))
        to.insert(ByteReader(r.bytes).At(27).U32());
    EXPECT_EQ(to, (std::set<std::uint32_t>{kUserB, kStranger}));
    EXPECT_TRUE(server_->Violations().empty());
}

// build/screenshots/multi-chat.png and multi-picker.png.
constexpr const char* kMultiScreenshotChild = "KAL_MULTI_SCREENSHOT_CHILD";

bool MultiPictureLooksDrawn(const QString& path, int minWidth, int minHeight) {
    const QImage image(path);
    if (image.isNull() || image.width() < minWidth || image.height() < minHeight) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

bool RunChild(const char* test, const char* picture, int minWidth, int minHeight,
              std::string& output) {
    QDir().mkpath(ScreenshotDir());
    QFile::remove(ScreenshotDir() + "/" + picture);
    const auto child = RunUnderXvfb(kMultiScreenshotChild, test);
    if (!child) return false;
    output = child->output;
    EXPECT_EQ(child->exitCode, 0) << child->output;
    EXPECT_TRUE(MultiPictureLooksDrawn(ScreenshotDir() + "/" + picture, minWidth, minHeight))
        << child->output;
    return true;
}

TEST_F(MultiChatWindows, ScreenshotOfTheChatWithThreeMembersAndABlock) {
    constexpr const char* kPicture = "multi-chat.png";
    if (!IsXvfbChild(kMultiScreenshotChild)) {
        std::string output;
        if (!RunChild("MultiChatWindows.ScreenshotOfTheChatWithThreeMembersAndABlock", kPicture,
                      700, 480, output))
            GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }
    InstallFontMap();
    TfrmChatIM& a = LogIn(kUserA);
    a.hide();
    PushInvitation();
    TfrmChatMulti* w = FindMultiForm(kSession);
    w->move(30, 30);
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildMultiChatMessage(Member(kUserB, "用户二"), S(kSession), kUserA,
                                      "<FONT STYLE=\"font:10pt 宋体; color:#000000\">"
                                      "大家晚上好，开个视频会吧</FONT>",
                                      0, NowDateTime())));
    ASSERT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("视频会"); }));
    w->raise();
    w->activateWindow();
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(w->grab().save(ScreenshotDir() + "/" + kPicture, "PNG"));
}

TEST_F(MultiChatWindows, ScreenshotOfThePickerWithItsTree) {
    constexpr const char* kPicture = "multi-picker.png";
    if (!IsXvfbChild(kMultiScreenshotChild)) {
        std::string output;
        if (!RunChild("MultiChatWindows.ScreenshotOfThePickerWithItsTree", kPicture, 500, 250,
                      output))
            GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }
    InstallFontMap();
    TfrmChatIM& a = LogInWithFriends();
    a.hide();
    TfrmSelectMultiFriend* picker = ShowSelectMultiFriend(a);
    picker->move(40, 40);
    Settle();
    TfrmSelectFriend* tree = picker->FriendTree();
    ClickBox(tree, kUserB);
    ClickBox(tree, kFirstExtraFriend + 1);
    ASSERT_TRUE(WaitFor([&] { return tree->frameGeometry().left() > picker->x(); }));
    QTest::qWait(500);
    // Both windows in one picture, where they stand on the screen.
    const QRect both = picker->frameGeometry().united(tree->frameGeometry());
    QImage image(both.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(picker->geometry().topLeft() - both.topLeft(), picker->grab());
    painter.drawPixmap(tree->geometry().topLeft() - both.topLeft(), tree->grab());
    painter.end();
    ASSERT_TRUE(image.save(ScreenshotDir() + "/" + kPicture, "PNG"));
}

}  // namespace
}  // namespace kal::test
