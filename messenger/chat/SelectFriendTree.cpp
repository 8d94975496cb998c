#include "messenger/chat/SelectFriendTree.h"

#include <algorithm>

namespace kal {

namespace {

constexpr const char* kFriendsGroupName = "好友";
// The default group; ids below it are the strangers and the black list.
constexpr std::int32_t kLowestShownGroup = -1;

TSelectFriendNode NodeFor(const TUserRecord& r) {
    TSelectFriendNode node;
    node.UserID = r.UserID;
    node.Text = r.NickName + "(" + std::to_string(r.UserID) + ")";
    // Online and away friends show the bright head, the others the grey one.
    node.ImageIndex = 2 * r.HeadID + (r.Status < kStatusHidden ? 1 : 2);
    node.Online = r.Status == kStatusOnline;
    return node;
}

// Adding a friend who is online moves it up past the offline friends just above it, so the
// online friends stay first, in the order they were added.
void AddInOrder(std::vector<TSelectFriendNode>& nodes, TSelectFriendNode node) {
    auto at = nodes.end();
    if (node.Online)
        while (at != nodes.begin() && !std::prev(at)->Online) --at;
    nodes.insert(at, std::move(node));
}

}  // namespace

std::vector<TSelectFriendGroup> BuildSelectFriendTree(const TUserGroup& groups,
                                                      const TUserFriendManage& friends) {
    std::vector<TSelectFriendGroup> tree;
    for (int i = 0; i <= groups.LastIndex(); ++i) {
        const TGroupEntry* g = groups.GetItem(i);
        if (g && g->GroupID >= kLowestShownGroup) tree.push_back({*g, {}});
    }
    const auto first = std::find_if(tree.begin(), tree.end(), [](const TSelectFriendGroup& g) {
        return g.Group.GroupName == kFriendsGroupName;
    });
    if (first != tree.end()) std::rotate(tree.begin(), first, std::next(first));
    for (TSelectFriendGroup& node : tree) {
        for (int i = 0; i <= friends.LastIndex(); ++i) {
            const TUserRecord* r = friends.GetItem(i);
            if (r && r->GroupID == node.Group.GroupID) AddInOrder(node.Friends, NodeFor(*r));
        }
    }
    return tree;
}

}  // namespace kal
