#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "messenger/chat/frmChatSingle.h"  // TChatLink, ParseLink
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/MultiChat.h"

class QAction;
class QFrame;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
// Audio/video of the chat: forward declarations.
class QCheckBox;
class QSlider;

namespace kal {

class TChatHost;
class TkalChatMngSingle;
class TkalWBView;
class TkalAVRecv;
struct TMultiAVStream;

// The multi-person chat window: the own user and up to five others, text and magic emotions
// sent to each member in turn, the members' video invitations as blocks in the transcript.
// Found by its session id (exactly this class). The creator's window is made by the picker
// (CreateMultiChat), an invited member's by the first invitation (RouteMultiAVRequest). Frees
// itself when closed; the members are told.
class TfrmChatMulti : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 742;
    static constexpr int kClientHeight = 521;
    static constexpr int kMinHeight = 542;
    static constexpr int kPanelCount = 6;    // 0-4 the other members, 5 the own stream
    static constexpr int kAVDelayMs = 2000;  // Tmr_AV: the relay address has come by then

    TfrmChatMulti(TChatHost& host, QWidget* owner);
    ~TfrmChatMulti() override;

    // Keeps the session id (and registers the window under it), prepares the chat panel and
    // enables the creator's items.
    void InitChat(const QString& sessionId);

    QString SessionID() const;
    bool IsCreator() const { return chat_.IsCreator; }
    void SetCreator(bool creator);
    std::uint32_t HostID() const { return chat_.HostID; }
    void SetHostID(std::uint32_t id) { chat_.HostID = id; }
    // The sender of the invitation that opened this window.
    void SetInviter(std::uint32_t id) { chat_.Inviter = id; }
    const TMultiChat& Chat() const { return chat_; }
    QString BlockKeyPrefix;
    QString TipText;

    // Adds the member to the list (nothing when six are listed; the existing item is selected
    // when listed). True when added.
    bool AddMember(const TUserRecord& record);
    void ShowChatMessage(std::uint32_t senderId, const QString& nickname, TDateTime time,
                         const QString& html);
    void ShowTip();

    // --- what arrives (the routing hands it over) ---
    void AVRequest(const TAVNotice& notice);   // WM_AV_REQUEST
    void AVResponse(const TAVNotice& notice);  // WM_AV_RESPONSE
    void AVCancel(std::uint32_t senderId);     // WM_AV_CANCEL
    void AVStop(const TAVNotice& notice);      // WM_AV_STOP
    // WM_MULTI_ADD_MEMBER: the invitation, the join exchange and the own block for a member
    // just added.
    void MemberAdded(std::uint32_t userId);
    void MemberJoined(const TMultiJoinNotice& notice);
    void MemberLeft(const TMultiLeaveNotice& notice);

    // --- what the user does ---
    void Send();  // "发送"
    void ChatPanelSend(const QString& html, std::uint32_t price);
    bool ValidatePrice(std::uint32_t price) const;
    // The chat panel's magic emotion button: the flash picker, whose choice SendMagicEmotion
    // sends.
    void ShowFlashPicker();
    void SendMagicEmotion(std::uint32_t emotionId);
    void kalWBView1BeforeNavigate2(const QString& rawTarget);
    void SingleChatClick();  // "与他/她文字聊天"
    void N9Click();          // "邀请好友"
    void N8Click();          // "请他离开"
    // The own video: the shared sender gains a user, the own panel starts.
    void StartOwnVideo();
    void StopVideo(const QString& key);
    void CancelInvitations();

    // --- state for the tests and the control hook ---
    QTreeWidget* Members() const { return ListFriend; }
    TkalChatMngSingle* ChatPanel() const { return ChatMngSingle; }
    TkalWBView* Transcript() const { return kalWBView1; }
    // The user each received-stream panel shows (0: inactive).
    std::array<std::uint32_t, kPanelCount> PanelUsers() const;
    // Users of the shared sender this window holds.
    int AVSendStarts() const;
    QString BlockId(std::uint32_t userId) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildUi();
    QWidget* BuildRight();
    void BuildMenu();
    void Send(const IMPacket& packet);
    QString OwnNick() const;
    // The program folder that the blocks take their pictures from.
    QString Folder() const;
    bool LoggedIn() const;
    QTreeWidgetItem* MemberItem(std::uint32_t userId) const;
    void RemoveMemberItem(std::uint32_t userId);
    std::uint32_t SelectedMember() const;
    // The panel among all six that shows a user of the friend list, or -1.
    int FindUserPanel(std::uint32_t userId) const;
    // The member's panel (one of 0-4) stops.
    void StopMemberPanel(std::uint32_t userId);
    void StopAllPanels();
    void ReleaseAVSend();
    void TmrAVTimer();
    void EndChat();
    void AnswerInvitation(std::uint32_t userId, bool accept);

    TChatHost& host_;
    TMultiChat chat_;
    QString sessionId_;
    bool initialised_ = false;
    bool ending_ = false;  // closing without asking: the host ended the chat

    // Components.
    QWidget* pnlLeft = nullptr;
    QFrame* pnlAV = nullptr;
    TkalWBView* kalWBView1 = nullptr;
    QSplitter* bsSkinSplitter1 = nullptr;
    TkalChatMngSingle* ChatMngSingle = nullptr;
    QPushButton* bsSkinButton1 = nullptr;  // "关闭"
    QPushButton* bsSkinButton2 = nullptr;  // "发送"
    QWidget* pnlSpack = nullptr;
    QPushButton* imgSpack = nullptr;
    QWidget* pnlRight = nullptr;
    QTreeWidget* ListFriend = nullptr;
    QPushButton* btnAVSet = nullptr;
    QMenu* popFriendTool = nullptr;
    QAction* SingleChat = nullptr;
    QAction* N9 = nullptr;
    QAction* N8 = nullptr;
    QAction* QuestAV = nullptr;
    QAction* CloseAV = nullptr;
    QTimer* Tmr_AV = nullptr;

    // --- audio/video: the six received-stream panels and the sound controls (frmChatMultiAV.cpp)
public:
    // Panels 0-4 show other members, 5 the own stream (null before SetupPanels).
    TkalAVRecv* Panel(int index) const;
    void chkOpenAVClick();
    void sldVolChange(int value);
    void sldMicChange(int value);
    void popSetAudioClick(int index);

private:
    void SetupPanels();
    QWidget* BuildAVControls(QWidget* parent);
    void LoadVolumes();
    void SnapshotSaved(const std::string& path);
    TMultiAVStream OwnStream() const;
    std::array<TkalAVRecv*, kPanelCount> kalAVRecv_{};
    // The panels' adapters, the shared sender's and the logic over them.
    struct AVParts;
    struct AVPartsDelete {
        void operator()(AVParts* parts) const;
    };
    std::unique_ptr<AVParts, AVPartsDelete> av_;
    QWidget* pnlSelfAV = nullptr;
    QCheckBox* chkOpenAV = nullptr;
    QSlider* sldVol = nullptr;
    QSlider* sldMic = nullptr;
    QMenu* popSetAudio = nullptr;
    QPushButton* btnSetAudio = nullptr;
};

// The picker's "确定" (a new chat when sessionId is empty, else the friends join the open chat
// of that session): the own video starts, the friends are added in order and invited. The
// chat window, or nullptr when the chat of sessionId is no longer open.
TfrmChatMulti* CreateMultiChat(TChatHost& host, const std::vector<std::uint32_t>& friendIds,
                               const QString& sessionId);

}  // namespace kal
