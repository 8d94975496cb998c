#pragma once

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chatroom/hall/RoomWindow.h"
#include "chatroom/room/RoomCore.h"
#include "chatroom/room/RoomView.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kal {
class TkalAVSend;
struct TUserRecord;
}  // namespace kal

namespace kal::room {

class TEncrypt;
class TkalAVRecv;
class TkalChatMng;
class TkalChatCFG;
class TkalMicPanelFactory;
class TkalRoomAVSend;
class TkalTypeCFG;
class TLocationLookup;
class TPackUdpRoomChannel;
class TSubMenu;
class TfrmGiftInfo;  // the gift panel and the gift dialogs
class TfrmGive;
class TUserTreeView;
class TfrmRoomMng;
class TfrmRoomNotify;

// The room window: one room inside the hall's room panel. It owns the room's logic (TRoomCore)
// with its channel and 30 ms pump, shows what the logic asks through TRoomView and turns the
// user's clicks into the logic's calls.
//
//   +--------------------------------------------------------------+
//   | kalshwlb1 (loudspeaker panel)                                |
//   +-------------+------------------------------------------------+
//   | pnlLeft     | pnlAV: the four microphone panels               |
//   | btnRoomName +---------------------------------+--------------+
//   | tabs 朋友/  | kalRoomMemo (room description)  | pnlRight     |
//   | 管理/麦序   | pnlClient (the chat manager)    |  ...         |
//   | search, btns|                                 | ControlPanel |
//   +-------------+---------------------------------+--------------+
class TfrmChatMulti : public TRoomWindow, public TRoomView {
    Q_OBJECT
public:
    // Window messages of the room window to the hall, and to itself.
    static constexpr quint32 WM_HALL_ROOM_NAME = 1927;
    static constexpr quint32 WM_HALL_SHOW_HALL = 1929;
    static constexpr quint32 WM_INVITE_FRIENDS = 1513;
    static constexpr quint32 WM_COPYDATA = 74;

    struct Options {
        TEncrypt& Cipher;
        TkalChatCFG& Config;
        TkalTypeCFG& Levels;
        // The hall window: its messages (1927, 1929) reach it as queued calls of HallMessage.
        QPointer<QObject> Hall;
        std::function<void(quint32 message)> HallMessage;
        // Makes and shows the own-details window whose change the hall sends.
        std::function<QWidget*()> OpenSelfInfo;
        const Clock& clock = SystemClock::Instance();
        // Replaces the room's areas (tests); MakeRoomAreas when empty.
        TRoomCore::AreaFactory MakeAreas;
        // The camera, microphone and speakers of the own sender and the panels; the
        // system's (QtMediaBackends) when none is set.
        MediaBackends Media;
    };

    explicit TfrmChatMulti(Options options, QWidget* parent = nullptr);
    ~TfrmChatMulti() override;

    // --- TRoomWindow ---
    void EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) override;

    TRoomCore& Core() { return *core_; }
    // The own sender (tests read what it does).
    TkalAVSend& AVSender() { return *avSend_; }
    bool PumpRunning() const { return pump_.isActive(); }
    // One pump tick now (what the 30 ms timer does).
    void PumpTick();

    // --- widgets (names as the room window's form has them) ---
    QFrame* pnlTop = nullptr;
    QFrame* kalshwlb1 = nullptr;  // the loudspeaker panel's place
    QFrame* pnlLeft = nullptr;
    QFrame* pnlSpliLeft = nullptr;
    QFrame* pnlSpliRight = nullptr;
    QFrame* pnlAV = nullptr;
    QFrame* pnlClient = nullptr;
    QFrame* pnlRight = nullptr;
    QFrame* pnlControl = nullptr;  // the control panel's place, at the bottom of pnlRight
    QLabel* kalRoomMemo = nullptr;
    TkalChatMng* ChatManager = nullptr;  // the chat area, in pnlClient
    QPushButton* btnRoomName = nullptr;
    QPushButton* btnSelfInfo = nullptr;
    QPushButton* btnReturnHall = nullptr;
    QPushButton* Sendlaba = nullptr;
    QTabWidget* pcUsers = nullptr;
    TUserTreeView* TV_User = nullptr;
    TUserTreeView* TV_manager = nullptr;
    TUserTreeView* TV_Micorder = nullptr;
    QLineEdit* bsEditSearch = nullptr;
    TSubMenu* UserMenu = nullptr;
    // The four public microphone panels, slot 0 to 3, while the room is entered.
    std::array<QPointer<TkalAVRecv>, 4> MicPanels;
    // Where each slot's panel belongs (LayoutMicPanels).
    std::array<QRect, 4> MicHome;

    // The trees as a user reads them: the members of each, top to bottom.
    enum class Tree { User, Manager, Order };
    struct TreeNode {
        std::uint32_t UserID = 0;
        std::string NickName;
    };
    std::vector<TreeNode> TreeNodes(Tree tree) const;
    // Right-clicks the member's node in the member tree, as a user opens his menu; the visible
    // items of the menu that opened ("!" before a disabled one), empty when none opened.
    QStringList OpenMemberMenuAt(std::uint32_t userId);
    // Clicks the item of that caption in the open member menu; false when there is none.
    bool ClickMemberMenu(const QString& caption);
    // Puts the four microphone panels in their places across the video area (once shown).
    void LayoutMicPanels();

    // --- TRoomView: what the core asks ---
    void SetRoomCaptions(const std::string& button, const std::string& window) override;
    void ShowHallNotice(const std::string& text) override;
    void RoomClose() override;
    void PostHallRoomName() override;
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;

    // --- TRoomChatView: the chat manager's calls, passed on ---
    void InitChat(const TChatInit& init) override;
    void SetChatFilter(const std::string& filter) override;
    void SetShowCheque(bool on) override;
    void SetRoomMemo(const std::string& text) override;
    std::uint32_t ChatTargetID() const override;
    void AddEnterLine(std::uint32_t userId, const std::string& nickName) override;
    void AddExitLine(std::uint32_t userId, const std::string& nickName) override;
    void AddAtRoomLine(std::uint32_t userId, const std::string& nickName,
                       const std::string& text) override;
    void AddFunWordLine(const TFunWordLine& line) override;
    void AddGiftLine(const TGiftLine& line) override;
    void AddHtmlLine(const std::string& link, const std::string& html, bool toPrivate) override;
    void AddPrivateHtml(const std::string& html) override;
    void AddPublicChat(const TChatLine& line) override;
    void AddPrivateChat(const TChatLine& line) override;
    void AddSystemLine(int kind, int pane, const std::string& text,
                       const std::string& prefix) override;
    void AddTarget(std::uint32_t userId, const std::string& nickName) override;
    void RemoveTarget(std::uint32_t userId) override;
    void SetDisReceChat(bool on) override;
    void SetDisReceGiveInfo(bool on) override;
    void SetDisReceComeAndOut(bool on) override;
    void SetPublicScroll(bool on) override;
    void SetPrivateScroll(bool on) override;
    void ShowDice(const std::string& text, int first, int second, int third) override;
    void ShowGiftMarquee(const TGiftMarquee& line) override;

    // --- TRoomMemberView ---
    void RepaintUserTree() override;
    void LocateUser(std::uint32_t userId) override;
    void SelectUserInTrees(std::uint32_t userId) override;
    bool IsWindowActive() const override;
    void FlashWindow() override;
    void ShowUserInfo(const TUserRecord& user) override;

    // --- TRoomMicView ---
    TRoomAVSend* AVSend() override;
    TMicPanelFactory* MicPanelFactory() override;
    void AddToQueueTree(TUserInfo_Chat* user) override;
    void RemoveFromQueueTree(std::uint32_t userId) override;
    void ClearQueueTree() override;
    void SetQueueTabCaption(const std::string& caption) override;
    void HomeMicPanel(int slot) override;

    // --- TRoomGiftView ---
    void FlashWhenInactive() override;

    // --- the gift panel and the gift dialogs (frmChatMultiGifts.cpp) ---
    // The gift panel, made on first use; the gift details window, made on first use.
    QPointer<TfrmGive> GivePanel;
    QPointer<TfrmGiftInfo> GiftInfo;
    // The chat manager's give button: the gift panel at the mouse, with the own balances.
    void ShowGivePanel();
    void ShowUserMoney(std::uint32_t coins) override;
    void ShowGiftValue(std::uint32_t value) override;
    bool GiftAnonymity() const override;
    std::optional<std::string> AskDedication() override;
    std::optional<TBatchGiftChoice> AskBatchGift(
        const std::vector<const TUserInfo_Chat*>& members) override;
    void ShowExchangeGift(std::uint32_t giftValue) override;
    void ShowGiftDetails(TGiftDetail& details) override;

    // --- loudspeaker and big-gift marquee (frmChatMultiLaba.cpp) ---
    class TkalShowLaba* LabaPane = nullptr;    // the loudspeaker pane, in kalshwlb1
    class TkalRoomMemo* LuxuryMemo = nullptr;  // the big-gift marquee, in kalRoomMemo's place
    QPointer<class TFrmLaba> LabaDialog;       // the loudspeaker composer while it is open
    void ShowLuxuryGifts(const std::vector<TBigGiftRecord>& list) override;
    void AddAllGiftMsg(const std::string& html, std::uint32_t roomId) override;
    void OpenLoudspeaker() override;
    void ShowLoudspeakerPacket(std::span<const std::uint8_t> packet) override;
    // The panes made and bound (construction), and set up for the room entered.
    void BuildLaba();
    void InitLaba();

    // "返回大厅": the hall page comes to the front, the room stays open (1929).
    void btnReturnHallClick();
    // "个人资料": the open own-details window comes to the front, or a new one opens.
    void btnSelfInfoClick();

    // --- outside the room window: the messaging client and the location service ---
    // The control panel's "invite friends": 1513 with the room id to the messaging client's
    // window of the own id, when it runs.
    void OnInviteFriend();
    // The member menu's "加用户为好友": the id and the zero-terminated GBK nickname to the
    // messaging client's window of the own id, when it runs.
    void ProposeFriend(std::uint32_t userId, const std::string& nickname) override;
    // The location of a dotted IPv4 address from the configured lookup host, later.
    void LookupLocation(const std::string& address,
                        std::function<void(const std::string& location)> done) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
    void BuildTrees();
    void BindTrees();
    void BuildMedia();
    // The chat manager in pnlClient, its filter and its events bound to the room logic.
    void BuildChat();
    // The chat manager's give button bound to the gift panel.
    void BindGifts();
    void PlaceSlotPanel(TkalAVRecv& panel, int slot);
    void PlacePrivatePanel(TkalAVRecv& panel);
    // A member of the trees or a panel chosen as the chat target (not the own user).
    void SelectUser(std::uint32_t userId);
    // The member menu at a screen position.
    void OperateUser(std::uint32_t userId, int x, int y);
    void SearchChanged(const QString& text);
    QWidget* BuildLeftPanel();
    QWidget* BuildCentre();
    QWidget* BuildRightPanel();
    // Posts a message to the hall as a queued call: it runs after the current event.
    void PostHall(quint32 message);
    // A window message to the messaging client's main window of the own id; nothing when it
    // does not run.
    void PostMessenger(quint32 message, quint64 wParam, qint64 lParam, const QByteArray& bytes);

    Options o_;
    std::unique_ptr<TPackUdpRoomChannel> channel_;
    std::unique_ptr<TRoomCore> core_;
    QTimer pump_;
    TLocationLookup* lookup_ = nullptr;
    QPointer<QWidget> selfInfo_;
    std::unique_ptr<TkalAVSend> avSend_;
    // The own sender's registration retries, resends and level, every 100 ms.
    QTimer avSendStep_;
    std::unique_ptr<TkalRoomAVSend> roomAVSend_;
    std::unique_ptr<TkalMicPanelFactory> panelFactory_;
    std::string searchText_;
    bool shown_ = false;

    // --- room management and notices (frmChatMultiManage.cpp) ---
public:
    void ShowRoomManage(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                        std::uint8_t ownRole) override;
    bool IsRoomManageOpen() const override;
    void AddMngListItem(TMngList list, const std::string& caption,
                        const std::string& nickname) override;
    void RemoveSelectedMngListItem(TMngList list) override;
    std::vector<std::uint32_t> ViceOwnerList() const override;
    void AddViceOwner(std::uint32_t userId) override;
    void RemoveViceOwner(std::uint32_t userId) override;
    void OpenRoomNotify(std::uint32_t ownId, const std::string& roomName,
                        std::uint32_t roomId) override;
    // The open management window of this room and the open notice editor (null when none).
    TfrmRoomMng* RoomManageWindow() const;
    TfrmRoomNotify* RoomNotifyWindow() const;

private:
    // The control panel's "房间信息" and "房间公告".
    void OpenRoomManage();
    void OpenRoomBroadcast();
    QPointer<TfrmRoomMng> roomMng_;
    QPointer<TfrmRoomNotify> roomNotify_;

    // --- the control panel, the request prompt and the music player (frmChatMultiControl.cpp) ---
public:
    // At the bottom of pnlRight, under the music player's button.
    class TkalControl* ControlPanel = nullptr;
    QPushButton* btnPlayMusic = nullptr;
    // The open music player, one per room window.
    QPointer<class TfrmPlayMusic> PlayMusic;
    void SetMicButtonCaption(const std::string& caption) override;
    void ResetVideoButton() override;
    bool AskFeeMicGift(std::uint16_t& giftId, std::uint16_t& count) override;
    void ShowReqVideo(std::uint32_t userId, const std::string& nickName) override;
    int RecordingPolicy() const override;
    // The control panel's "视频设置": the audio/video setup wizard.
    void VideoSetClick();
    // The music player brought to the front, or made and shown.
    void btnPlayMusicClick();

private:
    // Made with the window; Init, the mixer's volumes and the events once the room is entered.
    void BuildControl();
    void InitControl();
    void BindControl();
    std::shared_ptr<class TRoomMixer> mixer_;  // shared: its deleter is bound where it is made
};

}  // namespace kal::room
