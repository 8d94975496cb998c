/*
 * Checks how contacts are shown: node texts, blink phases, chat windows, menus and group edits
 * through free functions, then the friend tree and the order of crowd members. FriendTreeModel
 * holds group nodes and, under each, an ordered list of friend ids; it is built over the friend
 * list, while the group list is passed to each group rebuild. Group nodes must come first, because
 * a friend whose group has no node is not shown. Tests change records or lists and then call the
 * tree, whose nodes do not follow by themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messenger/core/ContactTreeModel.h"
#include "messenger/core/Crowd.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"

namespace kal {
namespace {

using Ids = std::vector<std::uint32_t>;
using GroupIds = std::vector<std::int16_t>;

// --- what a node shows ------------------------------------------------------------------------

TEST(ContactTreeText, GroupNodeCountsOnlyGroupsWithFriends) {
    struct Case {
        int online, total;
        std::string text;
    };
    // An empty group shows its bare name rather than "(0/0)". One friend is enough to bring the
    // count back, even with nobody online.
    const Case cases[] = {
        {0, 0, "同学"},
        {0, 2, "同学(0/2)"},
        {1, 3, "同学(1/3)"},
        {4, 4, "同学(4/4)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupNodeText("同学", c.online, c.total), c.text) << c.online << "/" << c.total;
    }
}

TEST(ContactTreeText, AliasShowsOnlyWhenNicknamesAreOffAndItIsSet) {
    struct Case {
        std::string alias;
        bool dispNickName;
        std::string shown;
    };
    // The alias needs both conditions. With the flag off but no alias set, the nickname is shown,
    // so a missing alias does not leave the node blank.
    const Case cases[] = {
        {"老王", true, "王五"},
        {"老王", false, "老王"},
        {"", false, "王五"},
        {"", true, "王五"},
    };
    for (const auto& c : cases) {
        TUserRecord u;
        u.NickName = "王五";
        u.AliasName = c.alias;
        EXPECT_EQ(FriendDisplayName(u, c.dispNickName), c.shown) << c.alias << c.dispNickName;
    }
}

TEST(ContactTreeText, CrowdMemberIsNicknameAndId) {
    TUserRecord u;
    u.UserID = 10086;
    u.NickName = "小李";
    EXPECT_EQ(CrowdMemberText(u), "小李(10086)");
}

// A member the crowd list knows only by number shows the friend list's nickname; a member
// with a nickname of their own keeps it.
TEST(ContactTreeText, CrowdMemberKnownOnlyByNumberTakesTheFriendsNickname) {
    struct Case {
        const char* own;
        const char* friendNick;
        const char* shown;
    };
    // A nickname that is just the member's own id counts as no nickname, like an empty one. When
    // the friend list has none to offer either, the number stays and shows twice, as in
    // "10001(10001)".
    const Case cases[] = {
        {"10001", "用户一", "用户一(10001)"},
        {"", "用户一", "用户一(10001)"},
        {"10001", "", "10001(10001)"},
        {"小李", "用户一", "小李(10001)"},
    };
    for (const Case& c : cases) {
        TUserRecord u;
        u.UserID = 10001;
        u.NickName = c.own;
        EXPECT_EQ(CrowdMemberText(u, c.friendNick), c.shown) << c.own << '/' << c.friendNick;
    }
}

TEST(ContactTreeText, DiamondByCoinBalance) {
    // Each step includes its own starting value: 499999 is still below the first, 500000 is on it.
    // Below the first step, and for negative balances, the index is -1.
    const std::pair<std::int32_t, int> cases[] = {
        {std::numeric_limits<std::int32_t>::min(), -1},
        {0, -1},
        {499999, -1},
        {500000, 0},
        {1999999, 0},
        {2000000, 1},
        {4999999, 1},
        {5000000, 2},
        {std::numeric_limits<std::int32_t>::max(), 2},
    };
    for (const auto& [coins, diamond] : cases) EXPECT_EQ(DiamondIndex(coins), diamond) << coins;
}

// --- blinking ---------------------------------------------------------------------------------

TEST(ContactTreeBlink, PhasesCycleAndMoveTheIcons) {
    // The cycle runs 0, 1, -1 and back to 0. A value outside it, such as 7, goes to -1 and is back
    // in the cycle after one step.
    EXPECT_EQ(NextBlinkPhase(-1), 0);
    EXPECT_EQ(NextBlinkPhase(0), 1);
    EXPECT_EQ(NextBlinkPhase(1), -1);
    EXPECT_EQ(NextBlinkPhase(7), -1) << "a stray value rejoins the cycle";

    struct Case {
        std::int32_t phase;
        PixelOffset head, crowd;
    };
    // At phase 0 the head icon has no offset but a crowd icon stands at {1, 0}, so one table
    // cannot be derived from the other by scaling.
    const Case cases[] = {
        {-1, {-2, -2}, {0, -1}},
        {0, {0, 0}, {1, 0}},
        {1, {2, -2}, {1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeadBlinkOffset(c.phase), c.head) << c.phase;
        EXPECT_EQ(CrowdBlinkOffset(c.phase), c.crowd) << c.phase;
    }
}

TCrowdRecord CrowdRecord(std::uint32_t id, std::string name, Ids members = {}) {
    TCrowdRecord r;
    r.CrowdID = id;
    r.Name = std::move(name);
    r.MemberCount = static_cast<std::int8_t>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) r.Members[i] = members[i];
    return r;
}

TEST(ContactTreeBlink, OnlyCrowdsWithUnreadMessagesBlink) {
    TCrowdManage crowds;
    crowds.Add(CrowdRecord(1, "a"));
    crowds.Add(CrowdRecord(2, "b"));
    TCrowd& unread = *crowds.Find(1);
    TCrowd& quiet = *crowds.Find(2);
    unread.UnreadCount = 2;
    quiet.BlinkPhase = -1;  // left over from messages that were read since

    // A call advances the crowd with unread messages and also resets the quiet one. unread runs 0,
    // 1, -1, 0 over three calls; quiet goes from -1 to 0 at once, since an icon left at -1 would
    // stay shifted.
    EXPECT_TRUE(AdvanceCrowdBlink(crowds));
    EXPECT_EQ(unread.BlinkPhase, 1);
    EXPECT_EQ(quiet.BlinkPhase, 0);
    EXPECT_TRUE(AdvanceCrowdBlink(crowds));
    EXPECT_EQ(unread.BlinkPhase, -1);
    EXPECT_TRUE(AdvanceCrowdBlink(crowds));
    EXPECT_EQ(unread.BlinkPhase, 0);

    unread.UnreadCount = 0;
    EXPECT_FALSE(AdvanceCrowdBlink(crowds)) << "nothing blinks: no repaint";
    EXPECT_EQ(unread.BlinkPhase, 0);
}

// --- what a click opens -----------------------------------------------------------------------

TEST(ContactTreeClicks, ChatWindowAndMenusFollowTheGroup) {
    // Only the blacklist and the strangers are special. The default group, -1, gets the same
    // window as the user's own groups.
    EXPECT_EQ(ChatWindowFor(kGroupBlacklist), ChatWindowKind::None);
    EXPECT_EQ(ChatWindowFor(kGroupStranger), ChatWindowKind::Temp);
    EXPECT_EQ(ChatWindowFor(-1), ChatWindowKind::Single);
    EXPECT_EQ(ChatWindowFor(0), ChatWindowKind::Single);
    EXPECT_EQ(ChatWindowFor(12), ChatWindowKind::Single);

    struct Case {
        std::int32_t group;
        bool recent;
        FriendMenuItems items;
    };
    // Two rules act independently: the blacklist turns off the first three items, and the recent
    // list turns off the last three. A blacklisted contact in the recent list therefore has none
    // left.
    const Case cases[] = {
        {0, false, {true, true, true, true, true, true}},
        {kGroupStranger, false, {true, true, true, true, true, true}},
        {kGroupBlacklist, false, {false, false, false, true, true, true}},
        {0, true, {true, true, true, false, false, false}},
        {kGroupBlacklist, true, {false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FriendMenuFor(c.group, c.recent), c.items) << c.group << " recent " << c.recent;
    }
    // The friend tree's menu after the recent tree's: the items come back.
    EXPECT_TRUE(FriendMenuFor(0, false).ChangeName);
}

TEST(ContactTreeClicks, GroupMenuOnDefaultAndOwnGroupsOnly) {
    // Ids from 0 up are the user's own groups. Of the negative ones tested only the default group
    // has a menu; -4 shows that an unknown negative id is not taken for it.
    const std::pair<std::int16_t, bool> cases[] = {
        {kDefaultGroupID, true},
        {0, true},
        {9, true},
        {32767, true},
        {kStrangerGroupID, false},
        {kBlacklistGroupID, false},
        {-4, false},
    };
    for (const auto& [id, menu] : cases) EXPECT_EQ(HasGroupMenu(id), menu) << id;
}

// --- group edits ------------------------------------------------------------------------------

void FillGroups(TUserGroup& groups, const GroupIds& ids) {
    // Adds in the given order without clearing first, and that order later decides where the tree
    // nodes stand. Names follow from the id, so group 0 is "g0".
    for (const auto id : ids) {
        TGroupEntry e{id, "g" + std::to_string(id)};
        groups.Add(e);
    }
}

TEST(ContactTreeGroupEdits, NewGroupIdIsOneAboveTheLargestOwnGroup) {
    struct Case {
        GroupIds existing;
        std::optional<std::int16_t> id;
    };
    // The largest id counts, not the last one or the first gap: {5, 1} gives 6, and 0 with 3 gives
    // 4. Negative built-in ids are ignored, so a list with only those gives 0. An int16 has no
    // room above 32767, so the lowest free id is taken instead: {0, 1, 32767} gives 2.
    const Case cases[] = {
        {{}, 0},
        {{kDefaultGroupID, kStrangerGroupID, kBlacklistGroupID}, 0},
        {{kDefaultGroupID, 0, 3}, 4},
        {{kDefaultGroupID, 0, 3, kStrangerGroupID, kBlacklistGroupID}, 4},
        {{5, 1}, 6},
        {{0}, 1},
        {{32766}, 32767},
        {{32767}, 0},
        {{0, 1, 32767}, 2},
    };
    for (const auto& c : cases) {
        TUserGroup groups;
        FillGroups(groups, c.existing);
        EXPECT_EQ(NewGroupId(groups), c.id) << ::testing::PrintToString(c.existing);
    }
}

TEST(ContactTreeGroupEdits, NoNewGroupIdWhenEveryOwnIdIsTaken) {
    TUserGroup groups;
    // The counter is an int because an int16 could never exceed 32767 to end the loop. All 32768
    // own ids are added, so neither a next id nor a gap is left.
    for (int id = 0; id <= 32767; ++id) {
        TGroupEntry e{static_cast<std::int16_t>(id), "g"};
        groups.Add(e);
    }
    EXPECT_EQ(NewGroupId(groups), std::nullopt);
}

TEST(ContactTreeGroupEdits, DeleteRefusals) {
    TUserGroup groups;
    FillGroups(groups, {kDefaultGroupID, 0, 3, kStrangerGroupID, kBlacklistGroupID});
    struct Case {
        std::int16_t id;
        std::size_t friends;
        GroupEditVerdict verdict;
    };
    // Some rows have two reasons to refuse and show which one wins. The default group with 2
    // friends is NotEmpty and becomes Protected only when empty, while the blacklist is Protected
    // even with 4 friends. Group 0 is an ordinary group and can go.
    const Case cases[] = {
        {3, 0, GroupEditVerdict::Allowed},
        {0, 0, GroupEditVerdict::Allowed},
        {3, 1, GroupEditVerdict::NotEmpty},
        {kDefaultGroupID, 2, GroupEditVerdict::NotEmpty},
        {kDefaultGroupID, 0, GroupEditVerdict::Protected},
        {kStrangerGroupID, 0, GroupEditVerdict::Protected},
        {kBlacklistGroupID, 4, GroupEditVerdict::Protected},
        {7, 0, GroupEditVerdict::NoSuchGroup},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckDeleteGroup(c.id, c.friends, groups), c.verdict) << c.id << "/" << c.friends;
    }
}

TEST(ContactTreeGroupEdits, RenameRefusals) {
    TUserGroup groups;
    FillGroups(groups, {kDefaultGroupID, 0, kStrangerGroupID, kBlacklistGroupID});
    struct Case {
        std::int16_t id;
        std::string name;
        GroupEditVerdict verdict;
    };
    // The reserved name is matched whole, so "好友们" passes. The default group may be renamed
    // although it cannot be deleted; the stranger and blacklist groups refuse both.
    const Case cases[] = {
        {0, "同事", GroupEditVerdict::Allowed},
        {kDefaultGroupID, "我的好友", GroupEditVerdict::Allowed},
        {0, "好友", GroupEditVerdict::ReservedName},
        {kDefaultGroupID, "好友", GroupEditVerdict::ReservedName},
        {0, "好友们", GroupEditVerdict::Allowed},
        {kStrangerGroupID, "路人", GroupEditVerdict::Protected},
        {kBlacklistGroupID, "坏人", GroupEditVerdict::Protected},
        {5, "同事", GroupEditVerdict::NoSuchGroup},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRenameGroup(c.id, c.name, groups), c.verdict) << c.id << " " << c.name;
    }
}

// --- the friend tree --------------------------------------------------------------------------

// A user store, a friend list and the tree over them.
class FriendTreeModelTest : public ::testing::Test {
protected:
    // store owns the record and friends gets a bare pointer to it. Growing store moves the
    // unique_ptr but not the record, so the returned reference stays good until store is cleared.
    // No node is made here; that takes a later call on the tree.
    TUserRecord& Friend(std::uint32_t id, std::int32_t group, std::uint8_t status) {
        auto user = std::make_unique<TUserRecord>();
        user->UserID = id;
        user->NickName = "u" + std::to_string(id);
        user->GroupID = group;
        user->Status = status;
        friends.Add(user.get());
        store.push_back(std::move(user));
        return *store.back();
    }
    void Groups(const GroupIds& ids) {
        groups.Clear();
        FillGroups(groups, ids);
    }
    GroupIds Roots() const {
        GroupIds ids;
        for (const auto& n : tree.Groups()) ids.push_back(n.GroupID);
        return ids;
    }
    // A missing node and a group without friends both give an empty list, so this cannot tell them
    // apart.
    Ids Children(std::int16_t group) const {
        const FriendGroupNode* node = tree.FindGroup(group);
        return node ? node->Friends : Ids{};
    }

    // Members are destroyed in reverse order, so the tree goes before the friend list, and the
    // list before the records it points to.
    std::vector<std::unique_ptr<TUserRecord>> store;
    TUserFriendManage friends;
    TUserGroup groups;
    FriendTreeModel tree{friends};
};

TEST_F(FriendTreeModelTest, FreshGroupsStandDefaultFirstOwnReversedThenStrangerAndBlacklist) {
    struct Case {
        GroupIds list;
        GroupIds roots;
    };
    // Built-in groups have fixed places wherever the list puts them, and get no node when it lacks
    // them. Own groups stand in reverse list order, not sorted: 2, 5, 3 becomes 3, 5, 2.
    const Case cases[] = {
        {{kDefaultGroupID, 0, 1, kStrangerGroupID, kBlacklistGroupID},
         {kDefaultGroupID, 1, 0, kStrangerGroupID, kBlacklistGroupID}},
        {{kBlacklistGroupID, kStrangerGroupID, 0, kDefaultGroupID},
         {kDefaultGroupID, 0, kStrangerGroupID, kBlacklistGroupID}},
        {{2, 5, 3}, {3, 5, 2}},
        {{kBlacklistGroupID, 4}, {4, kBlacklistGroupID}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Needed between cases, because a rebuild keeps the nodes it finds instead of laying them
        // out afresh.
        tree.Clear();
        Groups(c.list);
        tree.RebuildGroupNodes(groups);
        EXPECT_EQ(Roots(), c.roots) << ::testing::PrintToString(c.list);
    }
}

TEST_F(FriendTreeModelTest, RebuildKeepsExistingNodesAndPutsNewGroupsFirst) {
    Groups({kDefaultGroupID, 0, 1, kStrangerGroupID, kBlacklistGroupID});
    tree.RebuildGroupNodes(groups);
    tree.RebuildGroupNodes(groups);
    EXPECT_EQ(Roots(), (GroupIds{-1, 1, 0, -2, -3})) << "a second rebuild changes nothing";

    TGroupEntry added{2, "新的"};
    groups.Add(added);
    tree.RebuildGroupNodes(groups);
    // Group 2 goes right behind the default group, and the older own groups keep their places
    // after it.
    EXPECT_EQ(Roots(), (GroupIds{-1, 2, 1, 0, -2, -3}));

    groups.Remove(1);
    groups.Rename(0, "改名了");
    tree.RebuildGroupNodes(groups);
    EXPECT_EQ(Roots(), (GroupIds{-1, 2, 0, -2, -3}));
    EXPECT_EQ(tree.FindGroup(0)->Name, "改名了");
}

TEST_F(FriendTreeModelTest, AnEmptyGroupListLeavesOnlyTheStrangerAndBlacklistNodes) {
    Groups({kDefaultGroupID, 0, kStrangerGroupID, kBlacklistGroupID});
    tree.RebuildGroupNodes(groups);
    // Default and own nodes go when the list no longer holds them, but stranger and blacklist
    // nodes survive once made. On a fresh tree an empty list does not create them.
    Groups({});
    tree.RebuildGroupNodes(groups);
    EXPECT_EQ(Roots(), (GroupIds{kStrangerGroupID, kBlacklistGroupID}));
}

TEST_F(FriendTreeModelTest, FriendsStandOnlineFirstThenAwayThenTheRestInArrivalOrder) {
    Groups({kDefaultGroupID, 0});
    tree.RebuildGroupNodes(groups);
    // Each friend is placed in list order: online ones become the first child, away ones go
    // before the first friend who is not online (so both stand newest first), hidden and
    // offline ones are appended.
    Friend(1, 0, kStatusOffline);
    Friend(2, 0, kStatusOnline);
    Friend(3, 0, kStatusAway);
    Friend(4, 0, kStatusOnline);
    Friend(5, 0, kStatusHidden);
    Friend(6, 0, kStatusAway);
    Friend(7, kDefaultGroupID, kStatusOffline);
    // The children of group 0 grow as [1], [2 1], [2 3 1], [4 2 3 1], [4 2 3 1 5], [4 2 6 3 1 5].
    // Friend 6 stops in front of 3, who is away and so not online.
    tree.RebuildFriendNodes();
    EXPECT_EQ(Children(0), (Ids{4, 2, 6, 3, 1, 5}));
    EXPECT_EQ(Children(kDefaultGroupID), (Ids{7}));
    // Friends 2 and 4 are online, 3 and 6 away. Away counts here; hidden and offline do not.
    EXPECT_EQ(tree.OnlineCount(*tree.FindGroup(0)), 4);
    EXPECT_EQ(GroupNodeText(tree.FindGroup(0)->Name, tree.OnlineCount(*tree.FindGroup(0)),
                            static_cast<int>(Children(0).size())),
              "g0(4/6)");
}

TEST_F(FriendTreeModelTest, AnAwayFriendInAnEmptyGroupIsShown) {
    Groups({0});
    tree.RebuildGroupNodes(groups);
    Friend(1, 0, kStatusAway);
    // There is no friend to insert in front of, so an away friend has to be appended or would be
    // missing.
    tree.RebuildFriendNodes();
    EXPECT_EQ(Children(0), (Ids{1}));
}

TEST_F(FriendTreeModelTest, StrangersAndBlacklistedShowUnderTheirNodesOthersWithoutNodeDoNot) {
    Groups({kDefaultGroupID, kStrangerGroupID, kBlacklistGroupID});
    tree.RebuildGroupNodes(groups);
    Friend(1, kGroupStranger, kStatusOnline);
    Friend(2, kGroupBlacklist, kStatusOffline);
    Friend(3, 9, kStatusOnline);  // a group the list does not hold
    tree.RebuildFriendNodes();
    EXPECT_EQ(Children(kStrangerGroupID), (Ids{1}));
    EXPECT_EQ(Children(kBlacklistGroupID), (Ids{2}));
    // Friend 3 stays in the friend list but has no place in the tree. Adding the node by hand
    // fails too, and no node is made for group 9.
    EXPECT_EQ(tree.GroupOf(3), nullptr);
    EXPECT_FALSE(tree.AddFriendNode(*friends.Find(3)));
}

TEST_F(FriendTreeModelTest, RebuildDropsFriendsThatLeftAGroupOrTheList) {
    Groups({0, 1});
    tree.RebuildGroupNodes(groups);
    TUserRecord& moved = Friend(1, 0, kStatusOnline);
    Friend(2, 0, kStatusOnline);
    Friend(3, 0, kStatusOffline);
    tree.RebuildFriendNodes();
    moved.GroupID = 1;
    friends.Remove(3);
    tree.RebuildFriendNodes();
    EXPECT_EQ(Children(0), (Ids{2}));
    EXPECT_EQ(Children(1), (Ids{1}));
}

TEST_F(FriendTreeModelTest, StatusChangesMoveTheFriendWithinItsGroup) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> before;  // in tree order
        std::uint32_t who;
        std::uint8_t status;
        Ids after;
    };
    // A status change places the friend behind those of equal standing, unlike a rebuild, which
    // puts the newest online friend in front. When 4 goes online in 1 2 3 4, with 1 online, 2 away
    // and 3 offline, it lands behind 1, giving 1 4 2 3. With two online friends, 1 keeps its
    // status and still moves behind 2, as if taken out and placed anew.
    const Case cases[] = {
        {"offline to online among offline friends goes to the top",
         {{1, 3}, {2, 3}, {3, 3}},
         3,
         kStatusOnline,
         {3, 1, 2}},
        {"online goes after the friends already online",
         {{1, 0}, {2, 1}, {3, 3}, {4, 3}},
         4,
         kStatusOnline,
         {1, 4, 2, 3}},
        {"away goes after online and away, before the rest",
         {{1, 0}, {2, 1}, {3, 3}, {4, 2}},
         4,
         kStatusAway,
         {1, 2, 4, 3}},
        {"going offline goes to the bottom",
         {{1, 0}, {2, 0}, {3, 3}},
         1,
         kStatusOffline,
         {2, 3, 1}},
        {"going hidden goes to the bottom", {{1, 0}, {2, 3}}, 1, kStatusHidden, {2, 1}},
        {"online in a group of online friends goes last",
         {{1, 0}, {2, 0}},
         1,
         kStatusOnline,
         {2, 1}},
        {"alone in its group", {{1, 3}}, 1, kStatusOnline, {1}},
    };
    for (const auto& c : cases) {
        store.clear();
        friends.Clear();
        tree.Clear();
        Groups({0});
        tree.RebuildGroupNodes(groups);
        // PlaceAtEnd keeps the order the case gives, where RebuildFriendNodes would turn two
        // online friends round.
        for (const auto& [id, status] : c.before) {
            Friend(id, 0, status);
            tree.PlaceAtEnd(id, 0);  // the tree as the case draws it
        }
        TUserRecord& user = *friends.Find(c.who);
        // The record must carry the new status before the call, since the tree places the friend
        // by it.
        user.Status = c.status;
        EXPECT_TRUE(tree.UpdateFriendNode(user)) << c.what;
        EXPECT_EQ(Children(0), c.after) << c.what;
    }
}

TEST_F(FriendTreeModelTest, StatusChangeOfAFriendWithoutNodeDoesNothing) {
    Groups({0});
    tree.RebuildGroupNodes(groups);
    TUserRecord& user = Friend(1, 0, kStatusOnline);
    // The friend is in the list but no rebuild has placed it yet. The update moves nodes and does
    // not create them.
    EXPECT_FALSE(tree.UpdateFriendNode(user));
    EXPECT_TRUE(Children(0).empty());
}

TEST_F(FriendTreeModelTest, DraggingOntoAFriendOfAnotherGroupLandsJustAboveIt) {
    Groups({0, 1});
    tree.RebuildGroupNodes(groups);
    TUserRecord& dragged = Friend(1, 0, kStatusOnline);
    Friend(2, 0, kStatusOnline);
    Friend(3, 1, kStatusOnline);
    Friend(4, 1, kStatusOffline);
    tree.RebuildFriendNodes();
    ASSERT_EQ(Children(1), (Ids{3, 4}));

    // Placing moves only the node, so the caller sets GroupID as well; otherwise the next
    // RebuildFriendNodes would put the friend back in the old group.
    dragged.GroupID = 1;
    EXPECT_TRUE(tree.PlaceBefore(1, 4));
    EXPECT_EQ(Children(0), (Ids{2}));
    EXPECT_EQ(Children(1), (Ids{3, 1, 4}));

    dragged.GroupID = 0;
    EXPECT_TRUE(tree.PlaceAtEnd(1, 0));
    EXPECT_EQ(Children(0), (Ids{2, 1}));
    EXPECT_EQ(Children(1), (Ids{3, 4}));

    EXPECT_FALSE(tree.PlaceBefore(1, 1)) << "onto itself";
    EXPECT_FALSE(tree.PlaceBefore(1, 99)) << "onto nobody";
    EXPECT_FALSE(tree.PlaceAtEnd(1, 7)) << "onto a group without node";
    // A refused placement must not have taken the node out of its old place.
    EXPECT_EQ(Children(0), (Ids{2, 1}));
}

TEST_F(FriendTreeModelTest, AddedGroupStandsJustAboveTheStrangers) {
    struct Case {
        GroupIds list;
        GroupIds roots;
    };
    // The new node goes in front of the strangers, else in front of the blacklist, else to the
    // end. The largest own id is 3 in each case, so the new one is 4.
    const Case cases[] = {
        {{kDefaultGroupID, 0, 3, kStrangerGroupID, kBlacklistGroupID},
         {kDefaultGroupID, 3, 0, 4, kStrangerGroupID, kBlacklistGroupID}},
        {{kDefaultGroupID, 0, 3, kBlacklistGroupID}, {kDefaultGroupID, 3, 0, 4, kBlacklistGroupID}},
        {{kDefaultGroupID, 0, 3}, {kDefaultGroupID, 3, 0, 4}},
    };
    for (const auto& c : cases) {
        tree.Clear();
        Groups(c.list);
        tree.RebuildGroupNodes(groups);
        const auto id = NewGroupId(groups);
        ASSERT_EQ(id, 4);
        TGroupEntry entry{*id, std::string(kNewGroupName)};
        groups.Add(entry);
        // The list must already hold the group, or the rebuild below would drop its node. The
        // insert must also come before that rebuild, which would place a group without a node
        // right behind the default one.
        tree.InsertGroupNode(entry);
        EXPECT_EQ(Roots(), c.roots) << ::testing::PrintToString(c.list);
        EXPECT_EQ(tree.FindGroup(4)->Name, "新分组");
        tree.RebuildGroupNodes(groups);
        EXPECT_EQ(Roots(), c.roots) << "a rebuild leaves the added group where it stands";
    }
}

TEST_F(FriendTreeModelTest, RenameRemoveAndClear) {
    Groups({kDefaultGroupID, 0, 1});
    tree.RebuildGroupNodes(groups);
    Friend(1, 0, kStatusOnline);
    tree.RebuildFriendNodes();

    // Renaming and removing here act on nodes only. groups still holds 1 under its old name, so a
    // group rebuild would bring it back.
    EXPECT_TRUE(tree.RenameGroupNode(1, "同事"));
    EXPECT_EQ(tree.FindGroup(1)->Name, "同事");
    EXPECT_FALSE(tree.RenameGroupNode(5, "x"));

    EXPECT_TRUE(tree.RemoveGroupNode(1));
    EXPECT_FALSE(tree.RemoveGroupNode(1));
    EXPECT_EQ(Roots(), (GroupIds{kDefaultGroupID, 0}));

    EXPECT_TRUE(tree.RemoveFriendNode(1));
    EXPECT_FALSE(tree.RemoveFriendNode(1));
    // Friend 1 lost its node but is still in the friend list, so this rebuild shows it again and
    // gives ClearFriends something to remove.
    tree.RebuildFriendNodes();
    tree.ClearFriends();
    EXPECT_EQ(Roots(), (GroupIds{kDefaultGroupID, 0}));
    EXPECT_TRUE(Children(0).empty());
}

TEST_F(FriendTreeModelTest, GoingOfflineGreysEveryoneAndKeepsThemShown) {
    Groups({0});
    tree.RebuildGroupNodes(groups);
    Friend(1, 0, kStatusOnline);
    Friend(2, 0, kStatusAway);
    Friend(3, 0, kStatusOffline);
    tree.RebuildFriendNodes();
    for (int i = 0; i <= friends.LastIndex(); ++i) friends.GetItem(i)->Status = kStatusOffline;
    // With everyone offline, friends are appended in list order, 1 2 3.
    tree.RebuildFriendNodes();
    EXPECT_EQ(Children(0), (Ids{1, 2, 3}));
    EXPECT_EQ(tree.OnlineCount(*tree.FindGroup(0)), 0);
}

// --- the crowd tree ---------------------------------------------------------------------------

TEST(CrowdTreeOrder, OnlineMembersFirstEachInMemberOrder) {
    std::vector<std::unique_ptr<TUserRecord>> users;
    const std::pair<std::uint32_t, std::uint8_t> statuses[] = {
        {11, kStatusOffline}, {12, kStatusOnline}, {13, kStatusAway},
        {14, kStatusOnline},  {15, kStatusHidden},
    };
    for (const auto& [id, status] : statuses) {
        users.push_back(std::make_unique<TUserRecord>());
        users.back()->UserID = id;
        users.back()->Status = status;
    }
    // The lookup finds no record for 16. Such a member stays listed among those who are not
    // online, so code that orders members must allow for a null User.
    const TCrowd crowd(CrowdRecord(1, "c", {11, 12, 13, 14, 15, 16}),
                       [&users](std::uint32_t id) -> TUserRecord* {
                           for (auto& u : users) {
                               if (u->UserID == id) return u.get();
                           }
                           return nullptr;  // 16: no record
                       });
    Ids order;
    // 12 and 14 come first, then the rest as the crowd lists them. Away member 13 stays behind 11,
    // though the friend tree counts away as online.
    for (const auto* m : CrowdMemberOrder(crowd)) order.push_back(m->UserID);
    EXPECT_EQ(order, (Ids{12, 14, 11, 13, 15, 16})) << "away is not online for the crowd tree";
}

}  // namespace
}  // namespace kal
