// The docked friend tree: which groups and friends it shows and in which order, and that a click
// on a friend's box (and only there) reports the friend and the box's state.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include "messenger/chat/SelectFriendTree.h"
#include "messenger/chat/frmSelectFriend.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/FakeSecretStore.h"

namespace kal::test {
namespace {

struct FriendRow {
    std::uint32_t id;
    const char* nick;
    std::int32_t group;
    std::uint8_t status;
    std::uint16_t head;
};

// Groups in list order and friends in friend-list order.
void Fill(TUserStore& store, const std::vector<std::pair<std::int16_t, const char*>>& groups,
          const std::vector<FriendRow>& rows) {
    store.Edit([&](TUserManage& users, TUserFriendManage& friends, TUserGroup& list) {
        for (const auto& [id, name] : groups) {
            TGroupEntry e{id, name};
            list.Add(e);
        }
        for (const FriendRow& row : rows) {
            TUserRecord r;
            r.UserID = row.id;
            r.NickName = row.nick;
            r.GroupID = row.group;
            r.Status = row.status;
            r.HeadID = row.head;
            friends.Add(users.AddOrUpdate(r));
        }
    });
}

std::vector<std::uint32_t> Ids(const TSelectFriendGroup& g) {
    std::vector<std::uint32_t> ids;
    for (const TSelectFriendNode& n : g.Friends) ids.push_back(n.UserID);
    return ids;
}

class SelectFriendTest : public ::testing::Test {
protected:
    TChatIMView view_;
    FakeSecretStore secrets_;
    TChatIMCore core_{{.View = view_, .Secrets = secrets_, .Post = [](std::function<void()>) {}}};
};

TEST_F(SelectFriendTest, FriendsGroupFirstOnlineFirstStrangersAndBlacklistLeftOut) {
    Fill(core_.UserStore, {{3, "同事"}, {-1, "好友"}, {-2, "陌生人"}, {-3, "黑名单"}, {4, "同学"}},
         {
             {1, "away", -1, kStatusAway, 1},
             {2, "on", -1, kStatusOnline, 2},
             {3, "off", 3, kStatusOffline, 3},
             {4, "on2", -1, kStatusOnline, 4},
             {5, "stranger", -2, kStatusOnline, 5},
             {6, "hidden", 3, kStatusHidden, 6},
             {7, "on3", 3, kStatusOnline, 7},
             {8, "black", -3, kStatusOnline, 8},
         });
    const auto tree =
        core_.UserStore.Read([](const auto&, const auto& friends, const auto& groups) {
            return BuildSelectFriendTree(groups, friends);
        });
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].Group.GroupName, "好友");
    EXPECT_EQ(tree[1].Group.GroupName, "同事");
    EXPECT_EQ(tree[2].Group.GroupName, "同学");
    // Online friends first in list order, then the others (away counts as not online) in order.
    EXPECT_EQ(Ids(tree[0]), (std::vector<std::uint32_t>{2, 4, 1}));
    EXPECT_EQ(Ids(tree[1]), (std::vector<std::uint32_t>{7, 3, 6}));
    EXPECT_TRUE(tree[2].Friends.empty());
    // Text and pictures: online and away bright (2 x head + 1), hidden and offline grey (+ 2).
    EXPECT_EQ(tree[0].Friends[0].Text, "on(2)");
    EXPECT_EQ(tree[0].Friends[0].ImageIndex, 5);
    EXPECT_EQ(tree[0].Friends[2].ImageIndex, 3);
    EXPECT_EQ(tree[1].Friends[1].ImageIndex, 8);
    EXPECT_EQ(tree[1].Friends[2].ImageIndex, 14);
}

// Where the box of an item is drawn, as the tree's style puts it.
QPoint BoxCentre(QTreeWidget* tree, QTreeWidgetItem* item) {
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    return box.center();
}

TEST_F(SelectFriendTest, ClicksOnAFriendsBoxReportTheFriendAndItsState) {
    Fill(core_.UserStore, {{-1, "好友"}}, {{10002, "用户二", -1, kStatusOnline, 1}});
    TfrmSelectFriend picker(core_, nullptr);
    QSignalSpy picked(&picker, &TfrmSelectFriend::FriendPicked);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    EXPECT_EQ(picker.windowTitle(), "选择好友");
    QTreeWidget* tree = picker.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    // A group has no box.
    EXPECT_FALSE(group->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(group->data(0, Qt::CheckStateRole).isValid());
    QTreeWidgetItem* item = picker.FriendItem(10002);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "用户二(10002)");

    // A click on the text is no pick; on the box: checked, then clear.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(item).center() + QPoint(40, 0));
    EXPECT_EQ(picked.count(), 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, BoxCentre(tree, item));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toUInt(), 10002u);
    EXPECT_TRUE(picked[0][1].toBool());
    EXPECT_TRUE(picker.IsChecked(10002));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, BoxCentre(tree, item));
    ASSERT_EQ(picked.count(), 2);
    EXPECT_FALSE(picked[1][1].toBool());

    // Closing only hides it.
    picker.close();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_NE(picker.FriendItem(10002), nullptr);
}

}  // namespace
}  // namespace kal::test
