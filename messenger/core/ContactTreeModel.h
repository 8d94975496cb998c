#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/Crowd.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"

// The contact trees of the main window without their widgets: where each group and friend
// stands, what a node shows, and which edits the user may make. The windows draw what this
// says and send what it allows.
namespace kal {

// Group ids with a meaning of their own (read as signed 16-bit values).
inline constexpr std::int16_t kDefaultGroupID = -1;  // 65535: the group that cannot be deleted
inline constexpr std::int16_t kStrangerGroupID = static_cast<std::int16_t>(kGroupStranger);
inline constexpr std::int16_t kBlacklistGroupID = static_cast<std::int16_t>(kGroupBlacklist);

inline constexpr std::string_view kNewGroupName = "新分组";
// A name the server keeps for itself: renaming a group to it is refused.
inline constexpr std::string_view kReservedGroupName = "好友";
inline constexpr std::string_view kGroupNotEmptyText = "在删除该组之前请先清空里面的好友";

// --- what a node shows ------------------------------------------------------------------------

// The nickname, or the alias when nicknames are not wanted and the friend has one.
std::string FriendDisplayName(const TUserRecord& user, bool dispNickName);

// A group node's text: the name, and for a group with friends "(online/total)", where online
// counts the friends that are online or away.
std::string GroupNodeText(std::string_view name, int online, int total);

// A crowd member's node text: nickname + "(" + id + ")". A member whose record carries no
// nickname but the id (or nothing) takes `friendNickName`, the friend list's, when there is one.
std::string CrowdMemberText(const TUserRecord& member, std::string_view friendNickName = {});

// The diamond drawn beside a rich friend: -1 none (below 500000 coins), 0 from 500000,
// 1 from 2000000, 2 from 5000000.
int DiamondIndex(std::int32_t coinBalance);

// --- blinking ---------------------------------------------------------------------------------

// The next phase of a blinking icon: -1 -> 0 -> 1 -> -1 (a quiet icon, 0, starts at 1).
std::int32_t NextBlinkPhase(std::int32_t phase);

struct PixelOffset {
    int dx = 0;
    int dy = 0;
    bool operator==(const PixelOffset&) const = default;
};
// Where a head picture moves in a blink phase: -1 up and left, 1 up and right, else stays.
PixelOffset HeadBlinkOffset(std::int32_t phase);
// Where the crowd icon moves: -1 one up, 0 one right, 1 one right and one up.
PixelOffset CrowdBlinkOffset(std::int32_t phase);

// One tick of the crowd blink: crowds with unread messages advance their phase, the others
// rest at 0. True when at least one crowd blinks (the crowd tree is then repainted).
bool AdvanceCrowdBlink(TCrowdManage& crowds);

// --- what a click opens -----------------------------------------------------------------------

enum class ChatWindowKind {
    None,    // blacklisted: nothing opens
    Temp,    // a stranger: the temporary chat window
    Single,  // a friend: the one-to-one chat window
};
ChatWindowKind ChatWindowFor(std::int32_t groupId);

// The items of the friend menu that show for a friend of a group, in the friend tree or in
// the recent-contact tree (which has no alias, delete or move items).
struct FriendMenuItems {
    bool SendMessage = true;   // "发送消息"
    bool ChatMulti = true;     // "加入多人聊天"
    bool QuestRoom = true;     // "邀请进入房间"
    bool ChangeName = true;    // "修改别名"
    bool DeleteFriend = true;  // "删除好友"
    bool MoveFriend = true;    // "把好友移动到..."
    bool operator==(const FriendMenuItems&) const = default;
};
FriendMenuItems FriendMenuFor(std::int32_t groupId, bool recentTree);

// True for the groups whose node offers the group menu (add, rename, delete): the default
// group and the user's own groups; the stranger and blacklist nodes offer none.
bool HasGroupMenu(std::int16_t groupId);

// --- group edits ------------------------------------------------------------------------------

// The id of a new group: one above the largest id that is not negative, or 0 when there is
// none. The special groups read as -1, -2 and -3 and never count. When 32767 is taken, the
// lowest free id instead; nothing when every non-negative id is taken.
std::optional<std::int16_t> NewGroupId(const TUserGroup& groups);

enum class GroupEditVerdict {
    Allowed,
    NotEmpty,      // a group with friends: the user is told kGroupNotEmptyText
    Protected,     // the default, stranger or blacklist group: silently nothing
    ReservedName,  // renaming to kReservedGroupName: silently nothing
    NoSuchGroup,
};
GroupEditVerdict CheckDeleteGroup(std::int16_t groupId, std::size_t friendCount,
                                  const TUserGroup& groups);
GroupEditVerdict CheckRenameGroup(std::int16_t groupId, std::string_view newName,
                                  const TUserGroup& groups);

// --- the friend tree --------------------------------------------------------------------------

// One root of the friend tree: a group and its friends' user ids in display order.
struct FriendGroupNode {
    std::int16_t GroupID = 0;
    std::string Name;
    std::vector<std::uint32_t> Friends;
    bool operator==(const FriendGroupNode&) const = default;
};

// The friend tree's roots and children. Friends are looked up in the friend list for their
// group and status; every call must run inside the user store's lock (a Read or an Edit of
// TUserStore), as the friend list's do. The order kept here survives rebuilds, so a friend
// stays where the last status change put it.
class FriendTreeModel {
public:
    explicit FriendTreeModel(const TUserFriendManage& friends) : friends_(friends) {}

    const std::vector<FriendGroupNode>& Groups() const { return roots_; }
    const FriendGroupNode* FindGroup(std::int16_t groupId) const;
    // The group node that shows the friend, if any.
    const FriendGroupNode* GroupOf(std::uint32_t userId) const;
    // Friends of a group node that are online or away, and all of its friends.
    int OnlineCount(const FriendGroupNode& node) const;

    // New groups become the first roots (so a fresh list stands in reverse order), roots of
    // groups that are gone go (except the stranger and blacklist nodes, which stay while they
    // exist), names follow the list, then the default group moves first, the stranger node
    // to the end and the blacklist node after it.
    void RebuildGroupNodes(const TUserGroup& groups);
    // Drops the friends that left a node's group and places every friend of the list again.
    void RebuildFriendNodes();
    // Places one friend under the node of its group (leaving any node it had): online first,
    // away before the first friend who is not online, hidden and offline last. False when
    // the friend's group has no node.
    bool AddFriendNode(const TUserRecord& user);
    // After a status change: hidden and offline go to the end of the group; online and away
    // go before the first friend whose status is greater, or to the end. False when the
    // friend has no node in its group's node.
    bool UpdateFriendNode(const TUserRecord& user);
    bool RemoveFriendNode(std::uint32_t userId);
    // Drag and drop: the friend becomes the last child of a group node, or stands just before
    // another friend. The caller has set the friend's group already. False for an unknown
    // node.
    bool PlaceAtEnd(std::uint32_t userId, std::int16_t groupId);
    bool PlaceBefore(std::uint32_t userId, std::uint32_t targetId);

    // A group the user added: just above the stranger node, or above the blacklist node, or
    // last when neither exists.
    void InsertGroupNode(const TGroupEntry& entry);
    bool RenameGroupNode(std::int16_t groupId, std::string_view name);
    bool RemoveGroupNode(std::int16_t groupId);

    // Every group keeps its node and loses its friends.
    void ClearFriends();
    void Clear() { roots_.clear(); }

private:
    FriendGroupNode* MutableGroup(std::int16_t groupId);
    std::uint8_t StatusOf(std::uint32_t userId) const;
    void Detach(std::uint32_t userId);
    void MoveRootToFront(std::int16_t groupId);
    void MoveRootToBack(std::int16_t groupId);

    const TUserFriendManage& friends_;
    std::vector<FriendGroupNode> roots_;
};

// --- the crowd tree ---------------------------------------------------------------------------

// A crowd's members in tree order: the online ones first, each part in member order.
std::vector<const TCrowd::Member*> CrowdMemberOrder(const TCrowd& crowd);

}  // namespace kal
