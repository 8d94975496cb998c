#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/ConversationNotices.h"
#include "messenger/core/DeliveryTracker.h"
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
// watches. None is called while the engine holds the user store's lock, PendingLock or
// HistoryLock, so an implementation may read the user store or take the others.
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
    // A friend's status notice said the friend went offline.
    virtual void FriendWentOffline(std::uint32_t userId) {}
    // The own session ended (logout, a lost connection, a notice from the server): nothing
    // that needs the server or a friend's answer can go on.
    virtual void SessionEnded() {}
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

    // --- one-to-one conversations ---
    // A friend's message (group -1 or above) was stored unread and the sender is among the
    // pending senders: the friend's open one-to-one window (TfrmChatSingle) flashes unless it
    // is the active window and takes the unread messages (LoadUnreadMessages, which also takes
    // the friend off the pending senders). With no such window open nothing happens here: the
    // tray blinks until the window is opened.
    virtual void ChatMessageArrived(std::uint32_t userId) {}
    // The same for a stranger (group -2) and the stranger's open temporary window
    // (TfrmChatTemp), flashed unless it has the focus.
    virtual void TempChatMessageArrived(std::uint32_t userId) {}
    // A received message could not be written to the history (it is still shown): the one
    // notice of the login that history is not being saved.
    virtual void HistoryNotSaved(const std::string& text) {}
    // The recent-contact tree (the engine's Recent) changed: show it again.
    virtual void RebuildRecentNodes() {}
    // The user's open one-to-one window shows the notice (TipText, then ShowTip: a blue notice
    // in the transcript, the window flashed unless it has the focus). No window: nothing.
    virtual void ShowChatTip(std::uint32_t userId, const std::string& tip) {}
    // The flash window (TfrmShowFlash) plays the magic emoticon at this address.
    virtual void ShowMagicEmotion(const std::string& flashUrl) {}
    // The channel gave up an own message (no send of it was acknowledged): the partner's open
    // one-to-one or temporary window marks the message's transcript line as not delivered, or
    // shows the message again, marked, when it no longer holds that line. False when no such
    // window is open: the engine keeps the message for the partner's next window.
    virtual bool MessageNotDelivered(const TSentChatMessage& message) { return false; }

    // --- crowds ---
    // The crowd tree blinks the crowds with unread messages (tmrCrowd).
    virtual void EnableCrowdTimer() {}
    // A message of this crowd was stored unread and the crowd's unread count grew: its open
    // crowd window (TfrmCrowd) starts its message timer (LoadUnreadCrowdMessages) and flashes.
    virtual void CrowdMessageArrived(std::uint32_t crowdId) {}
    // Posts a crowd answer to the dialog that asked (the window token the request carried;
    // unknown tokens are dropped): WM_CROWD_CREATED (wParam crowd id), WM_CROWD_INFO_CHANGED
    // (wParam crowd id), WM_CROWD_ADMIN_SET, WM_CROWD_ADMIN_CANCELLED, WM_CROWD_MEMBER_ADDED,
    // WM_CROWD_MEMBER_REMOVED (wParam result, lParam user id). The crowd store is already
    // changed when the result is 0.
    virtual void PostCrowdMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam) {}
    // The own user left the crowd: its node leaves the crowd tree.
    virtual void RemoveCrowdNode(std::uint32_t crowdId) {}

    // --- multi-person chats (nothing is stored; without a window a notice is lost) ---
    // The open multi-person window (TfrmChatMulti) of message.SessionID flashes unless it has
    // the focus and shows the message (ShowChatMessage); none open: dropped.
    virtual void MultiChatMessageArrived(const TMultiChatMessage& message) {}
    // The open multi-person window of the session shows the notice (ShowTip).
    virtual void ShowMultiTip(const std::string& sessionId, const std::string& tip) {}
    // A member joins (only a window opened by an invitation, RouteMultiAVRequest, takes it;
    // TChatCommands::ListMultiMember gives the friend-list record to add), a member leaves or
    // the host ends the chat ("主持人结束了多人聊天！"), a magic emoticon arrives (the window
    // shows its tip, then the main window plays flashUrl).
    virtual void RouteMultiJoin(const TMultiJoinNotice& notice) {}
    virtual void RouteMultiLeave(const TMultiLeaveNotice& notice) {}
    virtual void RouteMultiMagicEmotion(const TMultiMagicEmotion& notice,
                                        const std::string& flashUrl) {}

    // --- audio/video signalling ---
    // By notice.Code: 50007 WM_AV_ADDRESS and 50011 WM_AV_REQUEST to the sender's one-to-one
    // window, opened when needed (only friends' notices come here); 50012 WM_AV_CANCEL, 50013
    // WM_AV_RESPONSE (notice.Accept), 50014 WM_AV_STOP to the sender's open window only; 50021
    // to the multi-person window of notice.SessionID, opened when needed (IsCreator false);
    // 50022 (notice.SenderID), 50023 and 50024 to that window when it is open.
    virtual void AVNotice(const TAVNotice& notice) {}

    // --- file transfers and desktop sessions (the main window's session managers) ---
    // 50001 an offer from a friend: the sender's one-to-one window is found or opened and a
    // receiving transfer added (TTransmitFileManage.Add); 50002 AnswerReceived(record); 50004
    // CancelByKey(FileKey); 50005 StopByKey(FileKey, StoppedBy); 50006 CompleteByKey(FileKey).
    virtual void FileTransferNotice(const TPeerNotice& notice) {}
    // 50015 an invitation from a friend: the sender's window is found or opened and the
    // session added (TReostHandShakeManage.Add); 50016 CancelByPeer(SenderID); 50017
    // AnswerReceived(record); 50018 StopByPeer(SenderID, SenderID).
    virtual void DesktopNotice(const TPeerNotice& notice) {}
};

}  // namespace kal
