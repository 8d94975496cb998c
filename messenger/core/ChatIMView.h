#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/FindUserRecord.h"
#include "messenger/core/SessionAnswers.h"

namespace kal {

// A friend-request notice (19001) as the notice windows show it.
struct TFriendRequestNotice {
    // 1 someone added the own user (TfrmAddFriendNotify), 2 someone agreed to the own request
    // (the add-friend dialog, ShowAddFriend), 3 someone asks with a text (TfrmReceValidate),
    // 4 someone refused the own request (TfrmRejectNotify).
    std::uint32_t Type = 0;
    std::uint32_t UserID = 0;
    std::string NickName;     // tags stripped
    std::string Tip;          // the notice's text; empty for type 2
    std::string RequestText;  // type 3
    bool IsFriend = false;    // type 1: the add-back choice is hidden for a friend
};

// What the messaging engine asks of its main window. Every call comes on the main thread; the
// defaults do nothing, so a headless run (or a test's recording fake) overrides only what it
// watches. None is called while the engine holds UserLock, PendingLock or HistoryLock, so an
// implementation may take them.
class TChatIMView {
public:
    virtual ~TChatIMView() = default;

    // 0 login panel, 1 logging in, 2 chat panel.
    virtual void ShowLoginState(int state) {}
    // The skinned message box.
    virtual void ShowMessageBox(const std::string& text) {}
    // Tray icon `index` (3: failure); `cycling` animates the connecting icons.
    virtual void SetTrayIcon(int index, bool cycling) {}
    virtual void SetTrayHint(const std::string& hint) {}
    virtual void SetCaption(const std::string& caption) {}
    // A refused login: a new validation picture, then the server's text.
    virtual void LoginRefused(const std::string& text) {}
    virtual void RefreshOwnPanel() {}
    virtual void RebuildGroupNodes() {}
    virtual void RebuildFriendNodes() {}
    virtual void RebuildCrowdNodes() {}
    virtual void RebuildStateMenu() {}
    virtual void ShowMainWindow() {}
    // The post-login start (or find) of the chat-room program.
    virtual void RunChatRoom() {}
    virtual void OnlineCountChanged(std::uint32_t count) {}

    // --- contact trees ---
    // One friend's status changed: move and redraw that friend's node.
    virtual void UpdateFriendNode(std::uint32_t userId) {}
    // The room tree (the engine's Rooms) changed: show it again.
    virtual void RebuildRoomNodes() {}

    // --- notices ---
    // Unread one-to-one or system messages are pending: the tray starts blinking (TipTimer).
    virtual void EnableTipTimer() {}
    // Queues a notification sound on the sound thread (which skips files that do not exist).
    virtual void PlaySound(const std::string& file) {}
    // A new system-message pop-up (TfrmMsgPopup) with the text.
    virtual void ShowMsgPopup(const std::string& text) {}
    // A new web-page window (TfrmShowWeb) on the address.
    virtual void ShowWebPage(const std::string& url) {}
    // A new room invitation answer dialog (TfrmResponseToRoom).
    virtual void ShowRoomInvitation(const TRoomInvitation& invitation) {}
    // A new registration notice (TfrmRegisterNotify) with the new account.
    virtual void ShowRegisterNotify(std::uint32_t userId, const std::string& nickname,
                                    const std::string& password) {}

    // --- friend search and friend requests ---
    // Results of a search for the open search window (TfrmFindUser), if any: appended to its
    // result list, then its current page is shown (ShowPage). Nicknames are stripped of tags
    // and, for the online list, the own user is already left out.
    virtual void FindUserResultsArrived(const std::vector<TFindUserRecord>& records) {}
    // The open add-friend dialog (TfrmAddFriend) for this user: AddSucceeded / AddFailed with
    // the tip ("添加成功" / "添加失败"). On success the friend is already in the friend list.
    virtual void AddFriendSucceeded(std::uint32_t friendId, const std::string& tip) {}
    virtual void AddFriendFailed(std::uint32_t friendId, const std::string& tip) {}
    // The open friend-request dialog (TfrmSendValidate) for this user: RequestSent ("发送成功").
    virtual void FriendRequestSent(std::uint32_t targetId, const std::string& tip) {}
    // A new notice window for a friend-request notice, by its type.
    virtual void FriendRequestNotice(const TFriendRequestNotice& notice) {}

    // --- user details and personal settings ---
    // The details of this user in the user store were refreshed: every open details window
    // (TfrmUserInfo) of that user refreshes itself, and so does the user's open one-to-one
    // chat window (the request carries no window, so all of them do).
    virtual void UserDetailsArrived(std::uint32_t userId) {}
    // The personal-settings window (TfrmSetUserInfo): the own details were saved
    // (DetailsSaved), the password was changed (PasswordChanged), the limit-login answer
    // came (its status label shows the tip; an empty tip clears it).
    virtual void DetailsSaved(const std::string& tip) {}
    virtual void PasswordChanged(const std::string& tip) {}
    virtual void LimitLoginAnswered(const std::string& tip) {}
    // Tells the community program's window of the own id the new coin balance
    // (WM_COIN_BALANCE), when such a window exists.
    virtual void PostCoinBalance(std::int32_t balance) {}
};

}  // namespace kal
