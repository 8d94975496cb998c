// The member menu, opened and clicked as the user does.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTimer>

#include "chatroom/room/window/SubMenu.h"

namespace kal::room {
namespace {

// Checks the member menu's items, captions and reports by building a TSubMenu and reading or
// clicking its actions. Captions turns a menu into a list with "-" for each separator, so order
// and grouping are compared in one step; it does not descend into submenus. Clicks go through real
// popups: the menu is shown, the mouse pressed where the item is drawn, and the callback records
// the member id set beforehand together with the item or queue move.
QStringList Captions(const QMenu& menu) {
    QStringList captions;
    for (const QAction* action : menu.actions()) {
        captions << (action->isSeparator() ? QString("-") : action->text());
    }
    return captions;
}

TEST(SubMenu, ItemsStandInTheMenusOrderWithTheQueueMovesUnderTheLast) {
    TSubMenu menu;
    EXPECT_EQ(Captions(menu), QStringList({"选中聊天用户",
                                           "选中赠送用户",
                                           "查看用户资料",
                                           "查看用户IP",
                                           "加用户为好友",
                                           "-",
                                           "屏蔽文字信息",
                                           "屏蔽音频信息",
                                           "屏蔽视频信息",
                                           "-",
                                           "请求单连视频",
                                           "邀请用户上麦",
                                           "禁止用户私麦",
                                           "-",
                                           "添加管理员",
                                           "添加临时管理",
                                           "对其禁言",
                                           "踢出房间",
                                           "踢出房间且黑用户",
                                           "踢出房间且黑IP",
                                           "-",
                                           "添加麦时",
                                           "调整麦序"}));
    // The queue moves hang in a submenu of this item and so are absent from the list above. The
    // assertion guards the dereference that follows.
    ASSERT_NE(menu.Item(smeSetMicOrder)->menu(), nullptr);
    EXPECT_EQ(Captions(*menu.Item(smeSetMicOrder)->menu()),
              QStringList({"顶级向上", "向上", "向下", "顶级向下"}));
}

TEST(SubMenu, CaptionsSwitchToTheirOppositeAndBack) {
    TSubMenu menu;
    menu.SetItemCaption(smeDisableChat, true);
    menu.SetItemCaption(smeAddCancelMic, true);
    menu.SetItemCaption(smeBannedChat, true);
    EXPECT_EQ(menu.Item(smeDisableChat)->text(), "取消文字屏蔽");
    EXPECT_EQ(menu.Item(smeAddCancelMic)->text(), "强制用户下麦");
    EXPECT_EQ(menu.Item(smeBannedChat)->text(), "解除禁言");
    // True gives the opposite caption and false the usual one, so this item goes from 对其禁言 to 解除禁言
    // and back.
    menu.SetItemCaption(smeBannedChat, false);
    EXPECT_EQ(menu.Item(smeBannedChat)->text(), "对其禁言");
    menu.SetItemEnabled(smeDropUser, false);
    menu.SetItemVisible(smeSeeIP, false);
    EXPECT_FALSE(menu.Item(smeDropUser)->isEnabled());
    EXPECT_FALSE(menu.Item(smeSeeIP)->isVisible());
}

// Opens the menu, clicks the item where it is drawn and waits for the menu to close.
void ClickItem(QMenu& menu, QAction* item) {
    // popup returns at once, whereas exec would block until the menu closes and leave no chance to
    // click.
    menu.popup(QPoint(20, 20));
    // A failed assertion leaves only this helper; the calling test goes on and then fails on its
    // missing click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // actionGeometry is in the menu's own coordinates, which is what mouseClick expects for that
    // widget.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
}

TEST(SubMenu, AClickedItemReportsTheMemberAndTheItem) {
    TSubMenu menu;
    menu.UserID = 20002;
    std::vector<std::pair<std::uint32_t, SubMenuEnum>> clicks;
    menu.MenuEvent = [&](TSubMenu* sender, std::uint32_t id, SubMenuEnum item) {
        EXPECT_EQ(sender, &menu);
        clicks.emplace_back(id, item);
    };
    ClickItem(menu, menu.Item(smeDropUser));
    // The id is set once and has to hold for a second opening of the same menu.
    ClickItem(menu, menu.Item(smeBannedChat));
    EXPECT_EQ(clicks, (std::vector<std::pair<std::uint32_t, SubMenuEnum>>{{20002, smeDropUser},
                                                                          {20002, smeBannedChat}}));

    menu.SetItemEnabled(smeSeeIP, false);
    ClickItem(menu, menu.Item(smeSeeIP));
    // The click on the disabled item must add nothing, so the count stays at the two from before.
    EXPECT_EQ(clicks.size(), 2u);
    menu.hide();
}

TEST(SubMenu, AQueueMoveReportsItsCaption) {
    TSubMenu menu;
    menu.UserID = 7;
    std::vector<std::string> moves;
    menu.MicOrderMenuEvent = [&](TSubMenu*, std::uint32_t id, const std::string& caption) {
        // The id was set on the outer menu, yet a click in the queue submenu has to report it too.
        EXPECT_EQ(id, 7u);
        moves.push_back(caption);
    };
    QMenu* queue = menu.Item(smeSetMicOrder)->menu();
    queue->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(queue));
    // Queue items count from 0, so 1 is the second of the four moves, 向上.
    QTest::mouseClick(queue, Qt::LeftButton, {}, queue->actionGeometry(menu.QueueItem(1)).center());
    EXPECT_EQ(moves, std::vector<std::string>{"向上"});
}

}  // namespace
}  // namespace kal::room
