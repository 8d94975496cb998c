#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chatroom/room/RoomMembers.h"  // TChatToSend
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/RoomView.h"

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;

namespace kal::room {

class TEmotion;
class TFunctionPanel;
class TGift;
class TKalRoomChatEdit;
class TRoomChatInput;
class TRoomFacePicker;
class TkalWBMemo;

// --- the send path's and the marquee's rules, apart from the widgets ---

// Outgoing chat HTML is refused from this many bytes of GBK on (tags included): the room
// server's line holds less.
inline constexpr std::size_t kMaxSendBytes = 800;
// True when the HTML (UTF-8) is 800 or more bytes long in GBK.
bool ChatTextTooLong(std::string_view html);
// A message goes out as a whisper only to a chosen member: the whisper box alone, with "大家"
// (id 0) as the target, sends it public.
inline bool SendsAsWhisper(bool stealthTicked, std::uint32_t targetId) {
    return stealthTicked && targetId > 0;
}
// Whether a private line is answered by the automatic reply: a reply is set, the line is from
// another member, and the line is not itself an automatic reply (two members with automatic
// replies would otherwise answer each other without end).
bool AnswersAutomatically(const std::string& autoReplyText, std::uint32_t ownId,
                          std::uint32_t senderId, bool lineIsAutoReply);
// A background colour of the level settings, six hex digits red first ("FFFFFF"), as a
// 0x00BBGGRR colour; white when it does not read.
std::uint32_t LevelColor(std::string_view sixHexDigits);
// The description marquee's next left edge: 2 pixels further left; a label wholly out on the
// left, or beyond the panel's right edge, re-enters at the panel's right edge.
int NextMarqueeLeft(int left, int labelWidth, int panelWidth);

// The room's chat area: the public pane with the room-description marquee above it, the
// private pane, the tool bar, the input and its send button. The room window forwards the chat
// calls of TRoomChatView here and binds the events below to its logic.
//
//   +------------------------------------------+
//   | 房间说明: <marquee>                      |  RoomArea
//   | PublicPane                               |
//   +------------------------------------------+  PrivateSplitter
//   | PrivatePane                              |  PrivateArea
//   +------------------------------------------+  InputSplitter
//   | ToolBar                                  |  InputArea
//   | Input                        | SendButton |
//   +------------------------------------------+
class TkalChatMng : public QFrame, public TRoomChatView {
    Q_OBJECT
public:
    // Makes a chat pane (tests put panes on a recording surface); a real pane when empty.
    using PaneFactory = std::function<TKalRoomChatEdit*(QWidget* parent)>;
    struct Options {
        const TGift& Gifts;
        PaneFactory MakePane;
        // The skin names in menu order and the current one (the program's skin list).
        std::function<QStringList()> SkinNames;
        std::function<QString()> CurrentSkin;
        std::function<void(const QString& name)> ApplySkin;
        // The automatic-reply dialog: the text typed, or nothing when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& current)> AskAutoReply;
    };

    TkalChatMng(QWidget* owner, Options options);
    ~TkalChatMng() override;

    // The set-up on entering: the own record (a copy), the picture folder (ending in '/'), the
    // background colours (six hex digits; empty = FFFFFF), the panes' background pictures, the
    // face catalogue and the tool bar's three link captions, then their three addresses.
    void InitChat(const TUserInfo_Chat& ownUser, const QString& pathRes, const QString& publicColor,
                  const QString& privateColor, const QString& publicBkImage,
                  const QString& privateBkImage, const TEmotion& emotion,
                  const std::array<std::string, 6>& links);

    // The send path (Enter, the send button and the automatic reply).
    void SendChat(const QString& fontName, int fontSize, std::uint32_t fontColor,
                  std::uint8_t fontStyles, const QString& html, std::uint32_t totalPrice,
                  std::uint32_t targetId, const QString& targetName, bool isAutoReply);

    // --- properties ---
    QString Fliter() const { return fliter_; }
    void SetFliter(const QString& filter);
    bool ShowCheque() const { return ChequePane != nullptr; }
    void SetShowChequePane(bool on);
    QString RoomMemo() const { return roomMemo_; }
    void SetRoomMemoText(const QString& text);
    QString AutoReplyText() const { return autoReplyText_; }
    // The tool bar's chat target (0 and "" without a tool bar).
    std::uint32_t UserID() const;
    QString NickName() const;

    // --- TRoomChatView: the room logic's calls ---
    void SetChatFilter(const std::string& filter) override;
    void SetShowCheque(bool on) override { SetShowChequePane(on); }
    void SetRoomMemo(const std::string& text) override;
    std::uint32_t ChatTargetID() const override { return UserID(); }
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

    // --- events (raised only when set) ---
    std::function<void(const TChatToSend& chat)> OnSendChat;
    // Before sending: (own id, total price, answer); the answer does not change the sending.
    std::function<void(std::uint32_t userId, std::uint32_t totalPrice, bool& allowEmotion3D)>
        OnValidatePrice;
    // The panes' user menu and name clicks, passed on with the user id.
    std::function<void(std::uint32_t userId)> OnSelectAddUser, OnSelectToGive, OnUserInfo,
        OnPosition, OnIsChat;
    // The tool bar's events, kept by the tool bar itself.
    void SetOnSelectFunWord(
        std::function<void(std::uint32_t userId, const std::string& nickName, int number)> handler);
    void SetOnDice(std::function<void()> handler);
    void SetOnExChange(std::function<void()> handler);
    void SetOnShowGiveList(std::function<void()> handler);
    void SetOnGiveGift(
        std::function<void(std::uint32_t userId, const std::string& nickName)> handler);

    // --- children (names as the panel has them) ---
    QFrame* InputArea = nullptr;
    QFrame* MainArea = nullptr;
    QFrame* PrivateArea = nullptr;
    QFrame* RoomArea = nullptr;
    QLabel* RoomLabel = nullptr;
    QFrame* MarqueePanel = nullptr;
    QLabel* MarqueeLabel = nullptr;
    QTimer MarqueeTimer;
    TKalRoomChatEdit* PublicPane = nullptr;
    TKalRoomChatEdit* PrivatePane = nullptr;
    TRoomChatInput* Input = nullptr;
    QPushButton* SendButton = nullptr;
    TFunctionPanel* ToolBar = nullptr;
    TkalWBMemo* ChequePane = nullptr;
    QMenu* SkinMenu = nullptr;
    // The input's face picker (the tool bar's "选择表情").
    TRoomFacePicker& FacePicker() { return *facePicker_; }

    // One marquee step (what the 150 ms timer does).
    void MarqueeStep();

private:
    void BuildLayout();
    void BuildSkinMenu();
    void BindPane(TKalRoomChatEdit& pane);
    void SetUpPane(TKalRoomChatEdit& pane, const QString& color, const QString& bkImage);
    void InputSend(const QString& html);
    void ButtonSend();
    void AskAutoReply();
    void ShowSkinMenu();
    void AutoReplyTo(std::uint32_t senderId, const std::string& senderNick);
    void AddChatTo(TKalRoomChatEdit& pane, const TChatLine& line);
    void VipFaceRefused();
    void PlayFlash(int number);

    Options o_;
    std::unique_ptr<TRoomFacePicker> facePicker_;
    TUserInfo_Chat ownUser_;
    const TEmotion* emotion_ = nullptr;
    QString pathRes_;
    QString publicColor_ = QStringLiteral("FFFFFF");
    QString privateColor_ = QStringLiteral("FFFFFF");
    QString autoReplyText_;
    QString roomMemo_;
    QString fliter_;
};

}  // namespace kal::room
