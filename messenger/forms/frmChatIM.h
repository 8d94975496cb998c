#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "avengine/AudioSet.h"
#include "avengine/kalAVSend.h"
#include "messenger/chat/ChatHost.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatIMView.h"
#include "messenger/forms/ChatIMDesktops.h"
#include "messenger/forms/ChatIMTransfers.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/TransmitFileManage.h"
#include "platform/base/SecretStore.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"
#include "platform/media/PulseMixer.h"

class QActionGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMovie;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kal {

class HotKeys;
class LocalEndpoint;
class TZnHideForm;
class TFriendTree;
class TCrowdTree;
class TRoomTreeView;
class TRecentTree;
class TSoundThread;
class TfrmSetUserInfo;
struct LocalMessage;

// Runs fn later on the program's main thread.
void PostToMainThread(std::function<void()> fn);

// How a main window is made; the defaults are the program's.
struct TfrmChatIMOptions {
    // Every timer of the engine reads this clock; the window drives it every 50 ms.
    const Clock* clock = nullptr;  // null: the system clock
    // Hands a call to the main thread; null: PostToMainThread.
    TChatIMCore::PostToMain Post;
    // Listen for other programs' window messages (tests may run without).
    bool listen = true;
    // The devices of the own audio/video sending; empty: QtMediaBackends().
    MediaBackends Media;
};

// The messaging client's main window: the login panel, the logging-in panel and the chat panel
// with the contact trees, the tray icon with its menus, the hot keys, the window messages of
// other programs and the docking at the screen edge. It owns the engine and shows its state.
class TfrmChatIM : public QWidget, public TChatIMView, public TChatHost {
    Q_OBJECT
public:
    // Window messages that other programs send (through the local endpoint).
    static constexpr quint32 WM_COPYDATA = 74;
    static constexpr quint32 WM_WEB_CHAT = 1135;
    static constexpr quint32 WM_CHAT_WITH_USER = 1136;
    static constexpr quint32 WM_RESTORE = 1490;
    static constexpr quint32 WM_IM_ROOM_BOOKMARKED = 1512;
    // Sent to the community program's window.
    static constexpr quint32 WM_COIN_BALANCE = 1515;

    // What the endpoint is reached by before a login; after one it is the own id in decimal,
    // the caption that the chat-room program looks for.
    static constexpr const char* kWindowClass = "TfrmChatIM";
    static constexpr const char* kStartCaption = "88vox-";

    // The tray's pictures: 0 online, 1 away, 2 hidden, 3 offline, 4 system message unread,
    // 5 friend's message unread, 6 the off phase of the blinking.
    static constexpr int kTrayIconCount = 7;

    using Options = TfrmChatIMOptions;

    // The saved passwords go to `secrets` (the program passes the desktop keychain).
    explicit TfrmChatIM(SecretStore& secrets, Options options = {}, QWidget* parent = nullptr);
    ~TfrmChatIM() override;

    TChatIMCore& Core() override { return *core_; }
    // The one queue of notification sounds.
    TSoundThread& Sound() { return *sound_; }
    // The file transfers and desktop-viewing sessions of every chat window; the window does
    // not close while one is open.
    TTransmitFileManage& Transfers() override { return transfers_->List(); }
    TReostHandShakeManage& RemoteDesktops() override;

    // --- TChatHost: what the conversation windows use ---
    QWidget* OwnerWindow() override { return this; }
    // 10061 for the user's current details.
    void RequestUserInfo(std::uint32_t userId) override;
    void ShowUserInfo(std::uint32_t userId) override;
    void ShowSelectRoom(std::uint32_t userId) override;
    void ShowSelectMultiFriend(std::uint32_t userId) override;
    void ShowAddFriend(std::uint32_t userId, const QString& nickname) override;
    void RunSetupWizard() override;
    TZnHideForm* Docking() const { return dock_; }
    LocalEndpoint* Endpoint() const { return endpoint_; }
    // What the tray shows now (the icon may be hidden where no tray exists).
    int TrayIconIndex() const { return trayIndex_; }
    bool TrayCycling() const;
    QString TrayHint() const { return trayHint_; }
    bool TipTimerActive() const;

    // The own audio/video sending, shared by the conversation windows: each calls Start when a
    // conversation begins and Stop when it ends. The last Stop gives the media relay back.
    void StartAVSend() override;
    void StopAVSend() override;
    bool AVSendHasCamera() const override;
    void EnableAVSendAudio(bool on) override;
    int AVSendUsers() const { return avSendUsers_; }

    // --- TChatIMView ---
    void ShowLoginState(int state) override;
    void ShowMessageBox(const std::string& text) override;
    void SetTrayIcon(int index, bool cycling) override;
    void SetTrayHint(const std::string& hint) override;
    void SetCaption(const std::string& caption) override;
    void LoginRefused(const std::string& text) override;
    void RefreshOwnPanel() override;
    void RebuildGroupNodes() override;
    void RebuildFriendNodes() override;
    void RebuildCrowdNodes() override;
    void RebuildStateMenu() override;
    void ShowMainWindow() override;
    void RunChatRoom() override;
    void OnlineCountChanged(std::uint32_t count) override;
    void UpdateFriendNode(std::uint32_t userId) override;
    void FriendWentOffline(std::uint32_t userId) override;
    void SessionEnded() override;
    void RebuildRoomNodes() override;
    void EnableTipTimer() override;
    void PlaySound(const std::string& file) override;
    void ShowMsgPopup(const std::string& text) override;
    void ShowWebPage(const std::string& url) override;
    void ShowRoomInvitation(const TRoomInvitation& invitation) override;
    void ShowRegisterNotify(std::uint32_t userId, const std::string& nickname,
                            const std::string& password) override;
    void UserDetailsArrived(std::uint32_t userId) override;
    // WM_COIN_BALANCE to the community program's window of the own id, when it is there.
    void PostCoinBalance(std::int32_t balance) override;
    // A message of a friend or a stranger was stored unread: the user's open conversation
    // window flashes (unless active) and takes it at once; without one the tray blinks.
    void ChatMessageArrived(std::uint32_t userId) override;
    void TempChatMessageArrived(std::uint32_t userId) override;
    void RebuildRecentNodes() override;
    void HistoryNotSaved(const std::string& text) override;
    bool MessageNotDelivered(const TSentChatMessage& message) override;
    void ShowChatTip(std::uint32_t userId, const std::string& tip) override;
    // Magic emotions (frmChatIMFlash.cpp): plays the animation in a new TfrmShowFlash.
    void ShowMagicEmotion(const std::string& flashUrl) override;

    // --- friend search and friend requests (frmChatIMFriends.cpp) ---
    void FindUserResultsArrived(const std::vector<TFindUserRecord>& records) override;
    void AddFriendSucceeded(std::uint32_t friendId, const std::string& tip) override;
    void AddFriendFailed(std::uint32_t friendId, const std::string& tip) override;
    void FriendRequestSent(std::uint32_t targetId, const std::string& tip) override;
    void FriendRequestNotice(const TFriendRequestNotice& notice) override;

    // --- multi-person chats (frmChatIMMulti.cpp) ---
    void MultiChatMessageArrived(const TMultiChatMessage& message) override;
    void ShowMultiTip(const std::string& sessionId, const std::string& tip) override;
    void RouteMultiJoin(const TMultiJoinNotice& notice) override;
    void RouteMultiLeave(const TMultiLeaveNotice& notice) override;
    void RouteMultiMagicEmotion(const TMultiMagicEmotion& notice,
                                const std::string& flashUrl) override;
    // 50021-50024 to the multi-person windows; the one-to-one codes are not handled here yet.
    void AVNotice(const TAVNotice& notice) override;
    void ConnectMultiChat();

    // --- crowds: the crowd window and dialogs (frmChatIMCrowds.cpp) ---
    void EnableCrowdTimer() override;
    void CrowdMessageArrived(std::uint32_t crowdId) override;
    void PostCrowdMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                          std::uint32_t lParam) override;
    void RemoveCrowdNode(std::uint32_t crowdId) override;
    void ConnectCrowdWindows();

public slots:
    // The login panel.
    void btnLoginClick();
    void btnCancelLoginClick();
    void btnServerTestClick();
    void lblConfigClick();
    void lblRegisterClick();
    void lblGetPasswordClick();
    void cmbBoxIDChange(const QString& text);
    void chkBoxAutoLoginClick(bool checked);
    void ImgValidateClick();

    // Tray, menus and buttons.
    void TipTimerTimer();
    void TrayIconClick();
    void TrayIconDblClick();
    void OpenOldestUnread();
    void PanelUserStateClick();
    void btnMenuClick();
    // The state items "上线" (0) and "隐身" (2); the auto-reply items under "离开".
    void ActionChangeStateExecute(int state);
    void AutoReplyItemClick(int index);
    void ActionOffLineExecute();
    void SettingExecute();
    void AVSetExecute();
    void HistoryChatExecute();
    void FinderExecute();
    void ResisterExecute();
    void ChangeUserExecute();
    void FriendIndexExecute();
    void CancelExecute();
    void btnRoomClick();
    void btnGameClick();

    // One window message from another program.
    void HandleLocalMessage(const LocalMessage& msg);

signals:
    // For the conversation windows: open or find (and focus) the window for a user or crowd.
    void OpenChatRequested(quint32 userId);
    void OpenTempChatRequested(quint32 userId);
    void OpenCrowdRequested(quint32 crowdId);
    // A friend's one-to-one window starts its video invitation.
    void VideoChatRequested(quint32 userId);
    // The friend request window for a user (nickname may be empty).
    void SendValidateRequested(quint32 userId, const QString& nickname);
    // Hot key 200: the first open one-to-one window sends a screenshot.
    void ScreenShotRequested();
    // Windows of later parts: the user search, the history viewer, the personal settings.
    void FindUserRequested();
    void HistoryRequested();
    void SettingsRequested();
    // Starting the chat room (guest: no account) and the game lobby.
    void RunChatRoomRequested(bool guest);
    void GameLobbyRequested();
    // The multi-person friend picker for a friend.
    void ChatMultiRequested(quint32 userId);
    // The add-friend dialog for a stranger ("加为好友" of a temporary chat).
    void AddFriendRequested(quint32 userId, const QString& nickname);
    // The crowd creation and crowd settings dialogs.
    void CreateCrowdRequested();
    void CrowdSettingsRequested(quint32 crowdId);
    void OnlineUsersChanged(quint32 count);
    // The details of a user were refreshed: the user's open one-to-one window shows them.
    void UserDetailsChanged(quint32 userId);
    // The window has closed for good: the program ends.
    void Closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // True when the user chose to end the running transfers and quit.
    bool QuitTransfers();
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class QtHotKeyHost;

    void BuildUi();
    QWidget* BuildLoginPanel();
    QWidget* BuildServerTestPanel();
    QWidget* BuildLoggingInPanel();
    QWidget* BuildChatPanel();
    QWidget* BuildOwnPanel();
    QWidget* BuildLeftBar();
    void BuildMenus();
    void BuildTray();
    void ConnectTrees();
    void ConnectChatWindows();
    void ConnectFriendWindows();  // frmChatIMFriends.cpp
    void FormShow();
    void LoadLeftBarPictures();
    void FillServerList();
    void TryAutoLogin();
    void DrawValidateCode();
    void AfterLogin();
    void StartLogin(std::uint8_t loginStatus);
    void ShowTrayIcon(int index);
    void CycleTrayIcon();
    void OnHotKey(int id);
    void ShowSystemMessages();
    void WebChat(std::uint32_t userId, bool online);
    void ChatWithUser(std::uint32_t userId);
    void CopyData(std::uint32_t userId, const QByteArray& nicknameBytes);
    // Shows the engine's answer to a request to chat with the user.
    void ShowChatRequest(std::uint32_t userId, const TChatRequestAnswer& answer);
    void RoomBookmarked(std::uint64_t roomId);
    void KeyInPassword();
    // The keyring's answer for the id in the login box.
    void SavedPasswordRead(const std::optional<std::string>& password);
    bool LoggedIn() const;
    void UpdateEndpointKey(const QString& key);
    void ShowBox(const QString& text);
    QPixmap HeadPicture() const;
    static QString ProgramFile(const QString& relative);

    // Starting the chat room and the game lobby (frmChatIMLaunch.cpp).
    void StartChatRoom(bool guest);
    void StartGameLobby();

    SecretStore& secrets_;
    const Clock& clock_;
    std::unique_ptr<QtHotKeyHost> hotKeyHost_;
    std::unique_ptr<TChatIMCore> core_;
    std::unique_ptr<TSoundThread> sound_;
    TReostHandShakeManage remoteDesktops_;

    // Panels.
    QWidget* PanelLogin = nullptr;
    QWidget* PanelLogining = nullptr;
    QWidget* PanelChat = nullptr;
    QWidget* PanelServerTest = nullptr;
    // The login panel.
    QLabel* Image1 = nullptr;
    QComboBox* cmbBoxID = nullptr;
    QLineEdit* edtPWD = nullptr;
    QCheckBox* chkBoxHide = nullptr;
    QCheckBox* chkBoxSavePWD = nullptr;
    QCheckBox* chkBoxAutoLogin = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* lblGetPassword = nullptr;
    QPushButton* lblRegister = nullptr;
    QPushButton* lblConfig = nullptr;
    QComboBox* cmbBoxServer = nullptr;
    QLineEdit* edtPort = nullptr;
    QStringList listServer;
    QPushButton* btnServerTest = nullptr;
    QLabel* ImgValidate = nullptr;
    QLineEdit* edtVal = nullptr;
    // The logging-in panel.
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QMovie* loginMovie_ = nullptr;
    QPushButton* btnCancelLogin = nullptr;
    // The chat panel.
    QLabel* ImgHead = nullptr;
    QLabel* lbUserID = nullptr;
    QPushButton* lbUserState = nullptr;
    QLabel* lbNickName = nullptr;
    QTabWidget* bsSkinNotebook1 = nullptr;
    TFriendTree* tvFriend = nullptr;
    TCrowdTree* tvCrowd = nullptr;
    TRoomTreeView* tvRoom = nullptr;
    TRecentTree* tvFriend_Recently = nullptr;
    QToolButton* btnFriend = nullptr;
    QToolButton* btnRoom = nullptr;
    QToolButton* btnFind = nullptr;
    QToolButton* btnGame = nullptr;
    QPushButton* btnMenu = nullptr;
    QPushButton* btn1 = nullptr;
    QLabel* imgGuangao = nullptr;

    // Menus.
    QMenu* pupmStatus = nullptr;
    QMenu* MILeave = nullptr;
    QActionGroup* autoReplyGroup_ = nullptr;
    QMenu* pupmMenu = nullptr;

    // Tray.
    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* trayClickTimer_ = nullptr;  // a click waiting to see whether a second follows
    std::array<QIcon, kTrayIconCount> trayIcons_;
    int trayIndex_ = 3;
    QString trayHint_;

    // Timers.
    QTimer* engineTimer_ = nullptr;
    QTimer* cycleTimer_ = nullptr;
    QTimer* TipTimer = nullptr;
    int tipPhase_ = 0;
    QTimer* tmrCrowd = nullptr;

    TZnHideForm* dock_ = nullptr;
    HotKeys* hotKeys_ = nullptr;
    LocalEndpoint* endpoint_ = nullptr;

    bool listen_ = true;
    int avSendUsers_ = 0;
    bool firstShow_ = true;
    bool closed_ = false;
    bool closeAsking_ = false;  // the close question is on screen: a second close waits for it
    // The password box shows the saved password's stand-in, not typed text.
    bool passwordFromSaved_ = false;
    std::uint64_t passwordReads_ = 0;  // counts the keyring reads asked for and their ends
    std::string validateCode_;

    // --- personal settings (frmChatIMSettings.cpp) ---
public:
    void DetailsSaved(const std::string& tip) override;
    void PasswordChanged(const std::string& tip) override;
    void LimitLoginAnswered(const std::string& tip) override;
    // The one personal-settings window (null until it was first asked for), and its showing.
    TfrmSetUserInfo* SetUserInfoForm() const { return frmSetUserInfo_; }
    void ShowSetUserInfo();

private:
    // The settings window of the own id, when it is open.
    TfrmSetUserInfo* OpenSetUserInfo() const;
    TfrmSetUserInfo* frmSetUserInfo_ = nullptr;

    // --- own audio/video sending, the mixer and the audio settings (frmChatIMMedia.cpp) ---
public:
    // The shared sender of the own audio and video.
    TkalAVSend& AVSend() { return *kalAVSend1; }
    // The audio settings, made at start and kept for the run; SetRecordSource reaches it.
    TfrmAudio& Audio() { return *frmAudio; }

private:
    // Made by the constructor: the sender on `media` (empty: the program's devices) with its
    // step timer, and, unless the process has them already, the sound server's mixer device
    // and the audio settings installed for the free mixer functions.
    void CreateMedia(MediaBackends media);
    // The destructor's last step: what CreateMedia installed is uninstalled.
    void ReleaseMedia();
    // 1136 for a friend: the friend's one-to-one window starts its video invitation.
    void StartVideoInvitation(quint32 userId);
    std::unique_ptr<PulseMixer> mixer_;
    std::unique_ptr<TfrmAudio> frmAudio;
    std::unique_ptr<TkalAVSend> kalAVSend1;
    QTimer* tmrAVSend = nullptr;  // kalAVSend1's step while it sends
    // --- file transfers: the 50001-50006 notices, the card links and the transfer timer
    // (frmChatIMTransfer.cpp) ---
public:
    // Posted by a transfer session: the transfer timer runs until the list is empty.
    static constexpr quint32 WM_IM_TRANSFER_START = 1930;
    static constexpr int kTransmitFilesInterval = 50;
    void FileTransferNotice(const TPeerNotice& notice) override;
    void PeerLink(TPeerLinkAction action, const QString& key) override;
    void StopTransfersForWindow(quint32 window) override;
    // WM_IM_TRANSFER_START.
    void TransferStart();
    bool TransmitFilesTimerActive() const;

private:
    // Made by the constructor: the list, its timer and the hot key's screenshot.
    void ConnectTransfers();
    // 50001 from a friend: the friend's window is found or opened and the offer listed.
    void RouteFileOffer(const TPeerNotice& notice);
    void TransmitFilesTimerTimer();
    QTimer* TransmitFilesTimer = nullptr;
    // Last: the sessions end before the engine and the windows they use.
    std::unique_ptr<TChatIMTransfers> transfers_;
    // --- desktop viewing: the 50015-50018 notices, the card links and the sessions' channels
    // (frmChatIMDesktop.cpp) ---
public:
    void DesktopNotice(const TPeerNotice& notice) override;
    // The chat window's close query: the session with the friend stops and the friend is told.
    void StopDesktopSession(std::uint32_t peerId) override;
    // The sessions' environment and the program's one desktop stream.
    TChatIMDesktops& Desktops() { return *desktops_; }

private:
    // Made by the constructor.
    void ConnectDesktops();
    // 50015 from a friend: the friend's window is found or opened and the invitation listed.
    void RouteDesktopInvite(const TPeerNotice& notice);
    void DesktopLink(TPeerLinkAction action, const QString& key);
    // Ended by the destructor before the chat windows and the engine go.
    std::unique_ptr<TChatIMDesktops> desktops_;
};

}  // namespace kal
