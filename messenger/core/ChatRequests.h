#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/ContactTreeModel.h"

namespace kal {

class TChatIMCore;
class TChatIMView;

// What the main window shows for a request to chat with a user.
struct TChatRequestAnswer {
    enum class Action {
        Refuse,         // a message box with Text; nothing changes
        OpenChat,       // the friend's one-to-one window, opened or found
        OpenTempChat,   // the stranger's temporary window, opened or found
        VideoChat,      // the friend's one-to-one window, which starts its video invitation
        FriendRequest,  // the friend-request window for the user, with Text as the nickname
        Nothing,        // blacklisted, or not in the friend list
    };
    Action What = Action::Nothing;
    std::string Text;

    bool operator==(const TChatRequestAnswer&) const = default;
};

// The tray's pictures.
enum TrayIcon : int {
    kTrayOnline = 0,
    kTrayAway = 1,
    kTrayHidden = 2,
    kTrayOffline = 3,
    kTraySystemUnread = 4,
    kTrayFriendUnread = 5,
    kTrayBlinkOff = 6,
};
// The picture of the own state (0 online, 1 away, 2 hidden, 3 offline); -1 for another value.
int StateTrayIcon(std::uint8_t status);

// One tick of the unread blinking.
struct TTrayTick {
    bool Pending = false;  // false: the blinking ends and the own state shows again
    int Icon = kTrayOffline;
};

// The main window's decisions about users: requests from other programs to chat with a user,
// which conversation a click or the tray opens, and the unread blinking. The window shows the
// answers; the stores change here. Main thread only; no call is made while a lock is held.
class TChatRequests {
public:
    static constexpr const char* kNoChatWithSelf = "不能和自己聊天！";
    static constexpr const char* kNoAddSelf = "不能添加自己!";
    static constexpr const char* kAlreadyFriend = "对方已经是自己好友,不能重复添加!";

    TChatRequests(TChatIMCore& core, TChatIMView& view) : core_(core), view_(view) {}

    // Another program asks for a chat with the user (online tells how to show a new stranger):
    // a friend's or a known stranger's window opens; anyone else becomes a stranger of the
    // friend list, the friend nodes are rebuilt, the details are asked for and a temporary
    // window opens.
    TChatRequestAnswer WebChat(std::uint32_t userId, bool online);
    // Another program asks for a video chat: a friend's window starts one; anyone else gets a
    // friend request.
    TChatRequestAnswer ChatWithUser(std::uint32_t userId);
    // The chat-room program asks to add the user; the bytes are the nickname in the ANSI code
    // page, up to a terminating zero.
    TChatRequestAnswer CopyData(std::uint32_t userId, std::string_view nicknameBytes);
    // A click on a contact: the window of its kind, nothing for the blacklisted.
    TChatRequestAnswer OpenChat(std::uint32_t userId) const;

    // An unread sender who can no longer be reached (removed from the list, blacklisted) would
    // keep the tray blinking for ever: such ids leave the pending senders. The ids dropped.
    std::vector<std::uint32_t> DropUnreachablePending();
    // The oldest unread sender to open, after the unreachable ones were dropped: the system
    // sender (1000) or a user with a conversation window; 0 when nobody is pending.
    std::uint32_t OldestUnread();
    // The tray on one tick of the blinking, `onPhase` alternating from tick to tick.
    TTrayTick TipTick(bool onPhase);

private:
    TChatIMCore& core_;
    TChatIMView& view_;
};

}  // namespace kal
