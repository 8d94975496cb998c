/*
 * Works out what the contact trees show and in which order, without drawing anything.
 * FriendTreeModel keeps the group nodes in roots_, each with a list of user ids, and looks up a
 * user's status in friends_ when it needs it, so the records must be up to date before a node is
 * placed. RebuildGroupNodes has to run before RebuildFriendNodes, because a friend is placed only
 * under a group node that exists. The free functions derive texts, icon numbers, blink steps, menu
 * items and verdicts from their arguments; a verdict on a group edit only reports and changes no
 * group.
 */
#include "messenger/core/ContactTreeModel.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>

namespace kal {
namespace {

constexpr std::int32_t kDiamondSmall = 500000;
constexpr std::int32_t kDiamondMiddle = 2000000;
constexpr std::int32_t kDiamondLarge = 5000000;

bool IsStrangerOrBlacklist(std::int16_t groupId) {
    return groupId == kStrangerGroupID || groupId == kBlacklistGroupID;
}

// A hidden user is not counted as online, so in a group's "(online/total)" text they add to the
// total at most.
bool IsOnlineOrAway(std::uint8_t status) {
    return status == kStatusOnline || status == kStatusAway;
}

}  // namespace

// --- what a node shows ------------------------------------------------------------------------

std::string FriendDisplayName(const TUserRecord& user, bool dispNickName) {
    if (!dispNickName && !user.AliasName.empty()) return user.AliasName;
    return user.NickName;
}

std::string GroupNodeText(std::string_view name, int online, int total) {
    std::string text(name);
    // An empty group shows its bare name. Otherwise "Work" with 2 of 5 online becomes "Work(2/5)".
    if (total <= 0) return text;
    return text + "(" + std::to_string(online) + "/" + std::to_string(total) + ")";
}

std::string CrowdMemberText(const TUserRecord& member, std::string_view friendNickName) {
    const std::string id = std::to_string(member.UserID);
    // A member known only by number is shown by the nickname the friend list has for them.
    const bool onlyNumber = member.NickName.empty() || member.NickName == id;
    // For member 1001 with the nickname "1001" and the friend nickname "Ann" the text is
    // "Ann(1001)"; without a friend nickname it stays "1001(1001)".
    const std::string nick =
        onlyNumber && !friendNickName.empty() ? std::string(friendNickName) : member.NickName;
    return nick + "(" + id + ")";
}

int DiamondIndex(std::int32_t coinBalance) {
    // The limits are tested from the largest down and each belongs to its own step: 2000000 gives
    // 1, 1999999 gives 0, and 499999 gives -1, which is no index.
    if (coinBalance >= kDiamondLarge) return 2;
    if (coinBalance >= kDiamondMiddle) return 1;
    if (coinBalance >= kDiamondSmall) return 0;
    return -1;
}

// --- blinking ---------------------------------------------------------------------------------

std::int32_t NextBlinkPhase(std::int32_t phase) {
    // The phases run -1, 0, 1 and back to -1. A value outside this range also goes to -1, so the
    // cycle recovers by itself.
    if (phase == -1) return 0;
    if (phase == 0) return 1;
    return -1;
}

PixelOffset HeadBlinkOffset(std::int32_t phase) {
    if (phase == -1) return {-2, -2};
    if (phase == 1) return {2, -2};
    return {};
}

PixelOffset CrowdBlinkOffset(std::int32_t phase) {
    if (phase == -1) return {0, -1};
    if (phase == 1) return {1, -1};
    // Phase 0 is also the one AdvanceCrowdBlink sets for a crowd with nothing unread, so {1, 0} is
    // the resting place of a crowd icon.
    return {1, 0};
}

bool AdvanceCrowdBlink(TCrowdManage& crowds) {
    bool blinking = false;
    for (int i = 0; i < static_cast<int>(crowds.Count()); ++i) {
        TCrowd* crowd = crowds.GetItem(i);
        // Each unread crowd steps its own phase, so the loop must not stop at the first one found.
        // A crowd that has been read goes back to phase 0 at once, wherever it was in the cycle.
        if (crowd->UnreadCount != 0) {
            crowd->BlinkPhase = NextBlinkPhase(crowd->BlinkPhase);
            blinking = true;
        } else {
            crowd->BlinkPhase = 0;
        }
    }
    return blinking;
}

// --- what a click opens -----------------------------------------------------------------------

ChatWindowKind ChatWindowFor(std::int32_t groupId) {
    if (groupId == kGroupBlacklist) return ChatWindowKind::None;
    if (groupId == kGroupStranger) return ChatWindowKind::Temp;
    return ChatWindowKind::Single;
}

FriendMenuItems FriendMenuFor(std::int32_t groupId, bool recentTree) {
    FriendMenuItems items;
    // Two separate conditions shape the menu: the blacklist takes away the ways to make contact,
    // and the recent tree takes away the items that edit the friend list. A blacklisted user in
    // the recent tree loses both sets.
    const bool blacklisted = groupId == kGroupBlacklist;
    items.SendMessage = !blacklisted;
    items.ChatMulti = !blacklisted;
    items.QuestRoom = !blacklisted;
    items.ChangeName = !recentTree;
    items.DeleteFriend = !recentTree;
    items.MoveFriend = !recentTree;
    return items;
}

// The default group is named apart, so it passes whatever the sign of its id; other negative ids
// are special groups and get no menu.
bool HasGroupMenu(std::int16_t groupId) { return groupId == kDefaultGroupID || groupId >= 0; }

// --- group edits ------------------------------------------------------------------------------

std::optional<std::int16_t> NewGroupId(const TUserGroup& groups) {
    std::set<std::int16_t> taken;
    for (int i = 0; i <= groups.LastIndex(); ++i) {
        const std::int16_t id = groups.GetItem(i)->GroupID;
        // Negative ids belong to special groups and must not influence the next free number.
        if (id >= 0) taken.insert(id);
    }
    if (taken.empty()) return std::int16_t{0};
    constexpr std::int16_t kMaxId = std::numeric_limits<std::int16_t>::max();
    // One past 32767 would read as a negative id, which the server takes for a special group.
    if (*taken.rbegin() < kMaxId) return static_cast<std::int16_t>(*taken.rbegin() + 1);
    // Reached only when 32767 is taken, so the search can stop before it. Ids 0 and 32767 give 1
    // here, whereas 0, 1 and 4 gave 5 above, since gaps are filled only once the top is used up.
    for (std::int16_t id = 0; id < kMaxId; ++id) {
        if (!taken.count(id)) return id;
    }
    return std::nullopt;
}

GroupEditVerdict CheckDeleteGroup(std::int16_t groupId, std::size_t friendCount,
                                  const TUserGroup& groups) {
    if (IsStrangerOrBlacklist(groupId)) return GroupEditVerdict::Protected;
    if (!groups.Find(groupId)) return GroupEditVerdict::NoSuchGroup;
    // This comes before the test for the default group, so a default group with friends is
    // reported as NotEmpty and only an empty one as Protected.
    if (friendCount > 0) return GroupEditVerdict::NotEmpty;
    if (groupId == kDefaultGroupID) return GroupEditVerdict::Protected;
    return GroupEditVerdict::Allowed;
}

GroupEditVerdict CheckRenameGroup(std::int16_t groupId, std::string_view newName,
                                  const TUserGroup& groups) {
    if (IsStrangerOrBlacklist(groupId)) return GroupEditVerdict::Protected;
    if (!groups.Find(groupId)) return GroupEditVerdict::NoSuchGroup;
    // The default group is not refused here, unlike in CheckDeleteGroup: it can be renamed but not
    // deleted.
    if (newName == kReservedGroupName) return GroupEditVerdict::ReservedName;
    return GroupEditVerdict::Allowed;
}

// --- the friend tree --------------------------------------------------------------------------

const FriendGroupNode* FriendTreeModel::FindGroup(std::int16_t groupId) const {
    const auto it = std::find_if(roots_.begin(), roots_.end(),
                                 [groupId](const auto& n) { return n.GroupID == groupId; });
    return it == roots_.end() ? nullptr : &*it;
}

FriendGroupNode* FriendTreeModel::MutableGroup(std::int16_t groupId) {
    // The cast only removes the const that FindGroup added; this method is not const, so the nodes
    // may be changed. The pointer lasts until a node is added to roots_, removed or moved.
    return const_cast<FriendGroupNode*>(FindGroup(groupId));
}

const FriendGroupNode* FriendTreeModel::GroupOf(std::uint32_t userId) const {
    for (const auto& node : roots_) {
        if (std::find(node.Friends.begin(), node.Friends.end(), userId) != node.Friends.end())
            return &node;
    }
    return nullptr;
}

std::uint8_t FriendTreeModel::StatusOf(std::uint32_t userId) const {
    const TUserRecord* user = friends_.Find(userId);
    // An id without a record in the friend list counts as offline, so a leftover id does not raise
    // the online count.
    return user ? user->Status : kStatusOffline;
}

int FriendTreeModel::OnlineCount(const FriendGroupNode& node) const {
    return static_cast<int>(
        std::count_if(node.Friends.begin(), node.Friends.end(),
                      [this](auto id) { return IsOnlineOrAway(StatusOf(id)); }));
}

void FriendTreeModel::MoveRootToFront(std::int16_t groupId) {
    const auto it = std::find_if(roots_.begin(), roots_.end(),
                                 [groupId](const auto& n) { return n.GroupID == groupId; });
    // The rotation moves one node and keeps the order of the others: A, B, C with C chosen becomes
    // C, A, B.
    if (it != roots_.end()) std::rotate(roots_.begin(), it, std::next(it));
}

void FriendTreeModel::MoveRootToBack(std::int16_t groupId) {
    const auto it = std::find_if(roots_.begin(), roots_.end(),
                                 [groupId](const auto& n) { return n.GroupID == groupId; });
    if (it != roots_.end()) std::rotate(it, std::next(it), roots_.end());
}

void FriendTreeModel::RebuildGroupNodes(const TUserGroup& groups) {
    for (int i = 0; i <= groups.LastIndex(); ++i) {
        const TGroupEntry* entry = groups.GetItem(i);
        // A group already shown keeps its node, and with it its friends and place. New nodes each
        // go to the front, so several new groups end up in reverse order.
        if (!FindGroup(entry->GroupID))
            roots_.insert(roots_.begin(), FriendGroupNode{entry->GroupID, entry->GroupName, {}});
    }
    std::erase_if(roots_, [&groups](FriendGroupNode& node) {
        if (const TGroupEntry* entry = groups.Find(node.GroupID)) {
            node.Name = entry->GroupName;
            return false;
        }
        // The stranger and blacklist nodes stay even when the server's list does not name them.
        return !IsStrangerOrBlacklist(node.GroupID);
    });
    // The order of these calls matters: moving the blacklist last puts it at the very end, with
    // the strangers just before it.
    MoveRootToFront(kDefaultGroupID);
    MoveRootToBack(kStrangerGroupID);
    MoveRootToBack(kBlacklistGroupID);
}

void FriendTreeModel::RebuildFriendNodes() {
    for (auto& node : roots_) {
        // Ids that left the friend list have to go here, because the loop below visits only
        // current friends and would not detach them.
        std::erase_if(node.Friends, [this, &node](std::uint32_t id) {
            const TUserRecord* user = friends_.Find(id);
            return !user || user->GroupID != node.GroupID;
        });
    }
    for (int i = 0; i <= friends_.LastIndex(); ++i) AddFriendNode(*friends_.GetItem(i));
}

void FriendTreeModel::Detach(std::uint32_t userId) {
    for (auto& node : roots_) std::erase(node.Friends, userId);
}

bool FriendTreeModel::AddFriendNode(const TUserRecord& user) {
    // Detaching first keeps a user from appearing twice. It also means that a user whose group has
    // no node ends up nowhere in the tree and the result is false.
    Detach(user.UserID);
    FriendGroupNode* node = MutableGroup(static_cast<std::int16_t>(user.GroupID));
    // The cast above can cut a wider id, so the full value is compared again: 65537 would be cut
    // to 1 and must not land in group 1.
    if (!node || user.GroupID != node->GroupID) return false;
    auto& children = node->Friends;
    switch (user.Status) {
        case kStatusOnline:
            children.insert(children.begin(), user.UserID);
            break;
        case kStatusAway: {
            // Places the user right behind the leading online friends. Adding A online, B offline,
            // C away and D online to an empty group gives D, A, C, B.
            const auto firstNotOnline =
                std::find_if(children.begin(), children.end(),
                             [this](auto id) { return StatusOf(id) != kStatusOnline; });
            children.insert(firstNotOnline, user.UserID);
            break;
        }
        default:
            children.push_back(user.UserID);
    }
    return true;
}

bool FriendTreeModel::UpdateFriendNode(const TUserRecord& user) {
    FriendGroupNode* node = MutableGroup(static_cast<std::int16_t>(user.GroupID));
    if (!node || user.GroupID != node->GroupID) return false;
    auto& children = node->Friends;
    const auto self = std::find(children.begin(), children.end(), user.UserID);
    // Nothing has been changed up to here, so a user not shown under their group leaves the tree
    // as it was. AddFriendNode is the one that moves a user between groups.
    if (self == children.end()) return false;
    children.erase(self);
    if (user.Status == kStatusHidden || user.Status == kStatusOffline) {
        children.push_back(user.UserID);
        return true;
    }
    // Relies on the numeric order of the status values. The user goes behind friends of the same
    // status, while AddFriendNode puts someone online at the very front.
    const auto firstGreater =
        std::find_if(children.begin(), children.end(),
                     [this, &user](auto id) { return StatusOf(id) > user.Status; });
    children.insert(firstGreater, user.UserID);
    return true;
}

bool FriendTreeModel::RemoveFriendNode(std::uint32_t userId) {
    // Has to be asked before Detach, which leaves no trace of whether the user was shown.
    const bool shown = GroupOf(userId) != nullptr;
    Detach(userId);
    return shown;
}

bool FriendTreeModel::PlaceAtEnd(std::uint32_t userId, std::int16_t groupId) {
    FriendGroupNode* node = MutableGroup(groupId);
    if (!node) return false;
    // The node pointer survives this call, because Detach changes the friend lists and not roots_.
    // The user's record is left alone: unless its GroupID is changed too, the next
    // RebuildFriendNodes moves the user back.
    Detach(userId);
    node->Friends.push_back(userId);
    return true;
}

bool FriendTreeModel::PlaceBefore(std::uint32_t userId, std::uint32_t targetId) {
    // Both refusals come before Detach, so a failed drop leaves the user in place. Without the
    // first, a user dropped on themselves would be removed and the target never found.
    if (userId == targetId || !GroupOf(targetId)) return false;
    Detach(userId);
    // The target is looked up only now, since detaching a user from the same list shifts the
    // positions behind them.
    for (auto& node : roots_) {
        const auto target = std::find(node.Friends.begin(), node.Friends.end(), targetId);
        if (target != node.Friends.end()) {
            node.Friends.insert(target, userId);
            return true;
        }
    }
    return false;
}

void FriendTreeModel::InsertGroupNode(const TGroupEntry& entry) {
    if (FindGroup(entry.GroupID)) return;
    auto at = std::find_if(roots_.begin(), roots_.end(),
                           [](const auto& n) { return n.GroupID == kStrangerGroupID; });
    if (at == roots_.end()) {
        at = std::find_if(roots_.begin(), roots_.end(),
                          [](const auto& n) { return n.GroupID == kBlacklistGroupID; });
    }
    // New groups go before the strangers, or before the blacklist when there is no stranger node.
    // With neither, the iterator is the end and the node is appended.
    roots_.insert(at, FriendGroupNode{entry.GroupID, entry.GroupName, {}});
}

bool FriendTreeModel::RenameGroupNode(std::int16_t groupId, std::string_view name) {
    FriendGroupNode* node = MutableGroup(groupId);
    if (!node) return false;
    node->Name = std::string(name);
    return true;
}

bool FriendTreeModel::RemoveGroupNode(std::int16_t groupId) {
    return std::erase_if(roots_, [groupId](const auto& n) { return n.GroupID == groupId; }) > 0;
}

void FriendTreeModel::ClearFriends() {
    for (auto& node : roots_) node.Friends.clear();
}

// --- the crowd tree ---------------------------------------------------------------------------

std::vector<const TCrowd::Member*> CrowdMemberOrder(const TCrowd& crowd) {
    std::vector<const TCrowd::Member*> order;
    for (const auto& member : crowd.Members()) order.push_back(&member);
    // Online members come first and both parts keep the crowd's own order, which a plain partition
    // would not promise. Away members stay in the second part, as do members without a user
    // record, whose null pointer is tested before the status.
    std::stable_partition(order.begin(), order.end(), [](const TCrowd::Member* m) {
        return m->User && m->User->Status == kStatusOnline;
    });
    return order;
}

}  // namespace kal
