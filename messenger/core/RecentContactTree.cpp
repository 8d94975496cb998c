/*
 * Keeps the recent-contact nodes in step with the stored history. The history is asked first, and
 * its answer decides which ids reach AddRecentToTree, which looks each one up and puts it in
 * front.
 */
#include "messenger/core/RecentContactTree.h"

#include <algorithm>
#include <utility>

#include "messenger/core/datChatIM.h"

namespace kal {

RecentContactTree::RecentContactTree(FindFriendFn findFriend)
    : findFriend_(std::move(findFriend)) {}

void RecentContactTree::AddRecentToTree(std::uint32_t userId, bool dispNickName) {
    const std::optional<RecentFriend> found = findFriend_ ? findFriend_(userId) : std::nullopt;
    if (!found) return;  // strangers are recorded in the history but never shown
    std::string text =
        !dispNickName && !found->AliasName.empty() ? found->AliasName : found->NickName;
    const auto old = std::find_if(nodes_.begin(), nodes_.end(),
                                  [userId](const Node& node) { return node.UserID == userId; });
    // Erasing first keeps one node per friend and renews its text: adding 9 to 5, 7, 9 gives 9, 5,
    // 7.
    if (old != nodes_.end()) nodes_.erase(old);
    nodes_.insert(nodes_.begin(), Node{userId, std::move(text)});
    if (nodes_.size() > kMaxNodes) nodes_.resize(kMaxNodes);
}

void AddRecentContact(TdatChatIM& history, RecentContactTree& tree, std::uint32_t userId,
                      bool dispNickName, TDateTime now) {
    // On false the tree stays as it is, so an existing node does not move.
    if (history.AddRecentContact(userId, now)) tree.AddRecentToTree(userId, dispNickName);
}

void LoadRecentContacts(TdatChatIM& history, RecentContactTree& tree, bool dispNickName) {
    // Each id lands above the one before it, so the last id returned ends on top.
    for (const std::uint32_t userId : history.LoadRecentContacts()) {
        tree.AddRecentToTree(userId, dispNickName);
    }
}

}  // namespace kal
