/*
 * Decides which window answers a request to chat with a user and which picture the tray shows
 * while messages wait unread. Requests from other programs first turn away the own user, then look
 * the id up in the user store. The unread side works on the pending senders: unreachable ones are
 * dropped first, so the oldest id left is one that can be opened.
 */
#include "messenger/core/ChatRequests.h"

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Gbk.h"

namespace kal {

namespace {

using Action = TChatRequestAnswer::Action;

TChatRequestAnswer AnswerFor(ChatWindowKind kind) {
    switch (kind) {
        case ChatWindowKind::Single:
            return {Action::OpenChat, {}};
        case ChatWindowKind::Temp:
            return {Action::OpenTempChat, {}};
        case ChatWindowKind::None:
            break;
    }
    return {Action::Nothing, {}};
}

}  // namespace

int StateTrayIcon(std::uint8_t status) {
    switch (status) {
        case kStatusOnline:
            return kTrayOnline;
        case kStatusAway:
            return kTrayAway;
        case kStatusHidden:
            return kTrayHidden;
        case kStatusOffline:
            return kTrayOffline;
        default:
            return -1;
    }
}

TChatRequestAnswer TChatRequests::WebChat(std::uint32_t userId, bool online) {
    if (userId == core_.OwnUser.UserID) return {Action::Refuse, kNoChatWithSelf};
    // AddStranger doubles as the lookup: when it adds nothing, the user's present standing picks
    // the window through OpenChat, so a blacklisted user gets no window.
    const TUserStore::Stranger stranger = core_.UserStore.AddStranger(userId, {}, online);
    if (!stranger.Added) return OpenChat(userId);
    DebugMsg("WEB_CHAT" + std::to_string(userId));
    core_.RequestUserInfo(userId);
    view_.RebuildFriendNodes();
    return {Action::OpenTempChat, {}};
}

TChatRequestAnswer TChatRequests::ChatWithUser(std::uint32_t userId) {
    if (userId == core_.OwnUser.UserID) return {Action::Refuse, kNoChatWithSelf};
    // A listed stranger has a temporary window, not a Single one, and so gets the friend request
    // too.
    if (core_.UserStore.WindowFor(userId) != ChatWindowKind::Single)
        return {Action::FriendRequest, {}};
    return {Action::VideoChat, {}};
}

TChatRequestAnswer TChatRequests::CopyData(std::uint32_t userId, std::string_view nicknameBytes) {
    if (userId == core_.OwnUser.UserID) return {Action::Refuse, kNoAddSelf};
    const auto listed = core_.UserStore.FindFriend(userId);
    // A stranger may still be asked to become a friend, so only the other groups refuse.
    if (listed && listed->GroupID != kGroupStranger) return {Action::Refuse, kAlreadyFriend};
    // Without a zero, find gives npos and substr keeps all the bytes.
    const std::string_view raw = nicknameBytes.substr(0, nicknameBytes.find('\0'));
    return {Action::FriendRequest, StripTags(Gbk::ToUtf8(raw))};
}

TChatRequestAnswer TChatRequests::OpenChat(std::uint32_t userId) const {
    return AnswerFor(core_.UserStore.WindowFor(userId));
}

std::vector<std::uint32_t> TChatRequests::DropUnreachablePending() {
    std::vector<std::uint32_t> gone;
    for (std::uint32_t id : core_.PendingSenders.Snapshot()) {
        // The system sender is no contact, so the window check must not drop it.
        if (id == TPendingSenders::kSystemSender) continue;
        if (core_.UserStore.WindowFor(id) == ChatWindowKind::None) gone.push_back(id);
    }
    for (std::uint32_t id : gone) core_.PendingSenders.Remove(id);
    return gone;
}

std::uint32_t TChatRequests::OldestUnread() {
    DropUnreachablePending();
    const std::vector<std::uint32_t> ids = core_.PendingSenders.Snapshot();
    return ids.empty() ? 0 : ids.front();
}

TTrayTick TChatRequests::TipTick(bool onPhase) {
    DropUnreachablePending();
    const std::vector<std::uint32_t> ids = core_.PendingSenders.Snapshot();
    if (ids.empty()) return {false, kTrayOffline};
    if (!onPhase) return {true, kTrayBlinkOff};
    // With 1000 and then 42 pending, the picture is kTraySystemUnread (4); once 1000 is taken off,
    // it becomes kTrayFriendUnread (5).
    return {true,
            ids.front() == TPendingSenders::kSystemSender ? kTraySystemUnread : kTrayFriendUnread};
}

}  // namespace kal
