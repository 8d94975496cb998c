#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messenger/core/DateTime.h"

namespace kal {

class TdatChatIM;

// What a recent-contact node shows of a friend.
struct RecentFriend {
    std::string NickName;
    std::string AliasName;
};

// The main window's recent-contact tree as plain state: one node per friend, the newest
// first, at most kMaxNodes. The window shows Nodes() and finds the friend's record by id.
class RecentContactTree {
public:
    static constexpr std::size_t kMaxNodes = 20;

    struct Node {
        std::uint32_t UserID = 0;
        std::string Text;

        bool operator==(const Node&) const = default;
    };

    // Looks a user up in the friend list (through the user store, which takes its lock);
    // nothing for a user who is not a friend.
    using FindFriendFn = std::function<std::optional<RecentFriend>(std::uint32_t userId)>;

    explicit RecentContactTree(FindFriendFn findFriend);

    // Puts a friend at the top (moving the friend's node when there is one) and drops nodes
    // beyond kMaxNodes. A user who is not a friend is not shown. The text is the alias when
    // dispNickName is off and the alias is not empty, else the nickname.
    void AddRecentToTree(std::uint32_t userId, bool dispNickName);
    void Clear() { nodes_.clear(); }
    const std::vector<Node>& Nodes() const { return nodes_; }

private:
    FindFriendFn findFriend_;
    std::vector<Node> nodes_;
};

// Records a message with a user in the history's recent contacts; a user new to them also goes
// to the top of the tree. Throws HistoryError as the history does (no store open, ...).
void AddRecentContact(TdatChatIM& history, RecentContactTree& tree, std::uint32_t userId,
                      bool dispNickName, TDateTime now = NowDateTime());

// Fills the tree from the history's recent contacts after a login; the newest ends on top.
void LoadRecentContacts(TdatChatIM& history, RecentContactTree& tree, bool dispNickName);

}  // namespace kal
