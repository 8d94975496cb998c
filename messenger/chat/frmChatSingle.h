#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "messenger/chat/ChatHost.h"
#include "messenger/core/UserRecord.h"
#include "messenger/peer/TransferView.h"
#include "platform/base/Tick.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace kal {

class HtmlView;
class THistory;
class TkalChatMngSingle;
class TkalWBView;
class TChatSingleAV;
class TTransmitFile;

// What a link of a one-to-one transcript asks for.
enum class TChatLinkKind {
    None,            // nothing of ours: a web address goes to the browser, the rest is dropped
    FileCancel,      // "TFCancel_<key>"
    SaveScreenshot,  // "TFileSav_<key>"
    FileAccept,      // "TFAccept_<key>"
    FileDecline,     // "TFdecline_<key>"
    FileStop,        // "TFStop_<key>"
    OpenFile,        // "File://_<key>"
    AudioCard,       // "AHCancel", "AHdecline", "AHAccept", "AHStop": swallowed
    VideoCancel,     // "VHCancel", "VHdecline", "VHAccept", "VHStop": the invitation block
    VideoDecline,
    VideoAccept,
    VideoStop,
    DesktopCancel,  // "RHCancel_<key>"
    DesktopDecline,
    DesktopAccept,
    DesktopStop,
};

struct TChatLink {
    TChatLinkKind Kind = TChatLinkKind::None;
    QString Target;  // "about:blank" and "about:" removed, trimmed
    QString Key;     // the text after the first "_" (all of it without one)
};

// The chat window with one friend: the transcript and the chat input panel, the friend's
// details, the stored history a page at a time in the side panel, and the menus of the tool
// buttons. It sends what the user writes as 10086 through the engine, stores it read in the
// history and shows it on its own side; the friend's messages come from the history's unread
// rows (LoadUnreadMessages). One window per friend (GetChatSingleForm); it frees itself when
// closed.
class TfrmChatSingle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 587;
    static constexpr int kClientHeight = 408;
    static constexpr int kWidthWithHistory = 675;
    static constexpr int kWidthWithoutHistory = 595;
    static constexpr int kRightWidth = 170;
    static constexpr int kRightWidthWithHistory = 250;
    static constexpr int kRightWidthWithAV = 230;
    static constexpr int kLoadMessageDelayMs = 500;
    static constexpr int kHistoryPageSize = 20;

    TfrmChatSingle(TChatHost& host, QWidget* owner);
    ~TfrmChatSingle() override;

    // Prepares the window for the friend; false (and the window closes itself) when the id is
    // not in the friend list.
    bool InitChat(std::uint32_t userId);
    void ShowFriendInfo();
    // Adds TipText to the transcript as a blue notice and flashes the window unless it is
    // the active one.
    void ShowTip();
    QString TipText;

    // Sends one message to the friend and stores it read.
    void SendChatMessage(const QString& html, std::uint32_t price);
    void btnSendClick();
    // The chat panel's Enter: the panel has shown the message already.
    void ChatPanelSend(const QString& html, std::uint32_t price);
    bool ValidatePrice(std::uint32_t price) const;

    // --- magic emotions ---
    // Opens a new picker at the mouse; its choice goes to SendMagicEmotion of this window.
    void ShowFlashPicker(QObject* sender = nullptr);
    // Sends the animation to the friend (10151); nothing shows in the transcript.
    void SendMagicEmotion(std::uint32_t number);

    std::uint32_t FriendID() const { return friend_.UserID; }
    const TUserRecord& Friend() const { return friend_; }
    QString FriendNick() const { return friendNick_; }
    TkalChatMngSingle* ChatPanel() const { return ChatMngSingle; }
    TkalWBView* Transcript() const { return kalWBView1; }
    // The window's wire handle (what the peer sessions know it by).
    quint32 WindowToken();

    // --- links of the transcript ---
    static TChatLink ParseLink(const QString& rawTarget);
    // The text after the first "_", or the whole text without one.
    static QString LinkKey(const QString& target);
    // What a card writes for a file that our own code put in place: the link that opens it
    // ("File://_" + a key of ours) or offers to save a copy of it ("TFileSav_" + a key). Only
    // such keys act; a path in a page never does.
    QString RecordOpenFileLink(const QString& path);
    QString RecordSaveFileLink(const QString& path);
    void kalWBView1BeforeNavigate2(const QString& rawTarget);

    // --- the history panel ---
    void btnHistoryClick();
    void btnFirstClick();
    void btnPrevClick();
    void btnNextClick();
    void btnLastClick();
    bool HistoryShown() const;
    // The history gives the right panel back (to the call's page when a call shows).
    void CloseHistory();
    THistory* History() const { return history_.get(); }
    QString HistoryPageHtml() const { return historyHtml_; }
    // Shows or hides the audio/video page of the right panel.
    void ShowAVPage(bool shown);

    // The desktop's file opener, browser and save dialog; tests answer them instead.
    std::function<bool(const QString& path)> OpenFile;
    std::function<bool(const QUrl& url)> OpenUrl;
    std::function<QString(const QString& proposed)> ChooseSaveFile;

    // Video invitation block links; the audio/video conversation acts on them.
    std::function<void(TChatLinkKind kind)> OnVideoLink;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildUi();
    QWidget* BuildTop();
    QWidget* BuildLeft();
    QWidget* BuildRight();
    QWidget* BuildInfoPage();
    QWidget* BuildHistoryPage();
    void BuildMenus();
    void LoadPictures();
    void LoadUnread();
    void WriteHistoryPage(const std::string& html);
    void UpdatePageLabel();
    void ToggleRight();
    void ToggleMe();
    void PeerLink(TPeerLinkAction action, const QString& key, bool desktop);
    void SaveScreenshot(const QString& key);
    void OpenRecordedFile(const QString& key);
    QString OwnNick() const;
    bool LoggedIn() const;
    bool CloseQuery();

    TChatHost& host_;
    TUserRecord friend_;
    QString friendNick_;
    bool initialised_ = false;
    std::unique_ptr<THistory> history_;
    QString historyHtml_;
    // Files our own code put in place, by the opaque key of their links.
    QHash<QString, QString> openFiles_;
    QHash<QString, QString> saveFiles_;

    // Components.
    QWidget* pnlTop = nullptr;
    QToolButton* xbtnVideo = nullptr;
    QToolButton* xbtnAudio = nullptr;
    QToolButton* xbtnFile = nullptr;
    QToolButton* xbtnConst = nullptr;
    QToolButton* xbtnQuest = nullptr;
    QToolButton* xbtnBoke = nullptr;
    QWidget* pnlAD = nullptr;
    QLabel* imgAD = nullptr;
    QWidget* pnlLeft = nullptr;
    QWidget* pnlChat = nullptr;
    QWidget* panelFriendInfo = nullptr;
    QLabel* imgSmallHead = nullptr;
    QPushButton* lbFriendInfo = nullptr;
    TkalWBView* kalWBView1 = nullptr;
    QSplitter* bsSkinSplitter1 = nullptr;
    TkalChatMngSingle* ChatMngSingle = nullptr;
    QWidget* pnlBtns = nullptr;
    QPushButton* btnHistory = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSend = nullptr;
    QWidget* pnlSpack = nullptr;
    QPushButton* imgSpack = nullptr;
    QWidget* pnlRight = nullptr;
    QStackedWidget* rightPages_ = nullptr;
    QWidget* pnlInfo = nullptr;
    QWidget* pnlAV = nullptr;
    QWidget* ChatHistoryPanel = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* imgHeadFriend = nullptr;
    QLabel* labBokeFriend = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblSex = nullptr;
    QLabel* lblAge = nullptr;
    QLabel* lblPhone = nullptr;
    QLabel* lblEmail = nullptr;
    QPlainTextEdit* moText = nullptr;
    QWidget* pnlMe = nullptr;
    QLabel* Image4 = nullptr;
    QPushButton* imgSpack_Info = nullptr;
    QLabel* imgHeadMe = nullptr;
    HtmlView* wbChatHistory = nullptr;
    QPushButton* btnFirst = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnLast = nullptr;
    QLabel* lblPage = nullptr;
    QTimer* LoadMessageTimer = nullptr;
    QMenu* popVideo = nullptr;
    QMenu* popAudio = nullptr;
    QMenu* popFile = nullptr;
    QMenu* popConst = nullptr;
    QMenu* popQuest = nullptr;
    QMenu* popBoke = nullptr;

    QString FriendBlogURL;
    QString OwnBlogURL;

    // --- the audio/video conversation (frmChatSingleAV.cpp) ---
public:
    // "视频聊天" and "音频对话": an own invitation.
    void tmVideoStartClick();
    void tmAudioStartClick();
    // The page, its panels and the conversation.
    TChatSingleAV& AV() { return *av_; }
    // The conversation's page change: the right panel shown first when hidden, then the page
    // shown with the window 60 pixels wider, or hidden with the window 60 narrower.
    void ShowAVPanel(bool shown);

private:
    std::unique_ptr<TChatSingleAV> av_;

    // --- file and screenshot transfers (frmChatSingleFiles.cpp) ---
public:
    // Posted (queued) by the main window when a received file is in place or a sent one was
    // confirmed; carries the session's key.
    static constexpr quint32 WM_CHAT_TRANSFER_DONE = 5158;
    // "发送文件" and "远程桌面" ignore a click within this time of the last accepted one.
    static constexpr std::int64_t kPeerClickGuardMs = 3000;
    // "发送文件": offers a file the user picks to the friend.
    void tmFileSendClick();
    // "截屏" of the chat panel and the main window's hot key 200: a JPEG of the screen goes to
    // the friend unasked (online friends only).
    void SendScreenShot();
    // WM_CHAT_TRANSFER_DONE: the session of this window that completed leaves the list.
    void WMChatTransferDone(const QString& transferKey);
    // A transfer of this window is listed that is not already ending (a stopped or cancelled
    // one leaves the list a second later; the close query does not ask again for it).
    bool TransfersOpen();
    // The dialogs and recorded links that the window's transfers ask for.
    TransferWindow& Dialogs();
    // The desktop's open dialog for "发送文件"; tests answer it instead (empty: cancelled).
    std::function<QString()> ChooseOpenFile;
    // The screen's JPEG at the path; tests may stand in (null: the X screen).
    std::function<bool(const QString& path)> CopyScreenjpg;
    // The tick count of the click guard and of the screenshots' names; tests step a fake one.
    const Clock* TickClock = &SystemClock::Instance();

private:
    class TransferDialogs;
    // The listed session, or nothing when none was made.
    TTransmitFile* OfferToFriend(const QString& path, std::uint8_t kind);
    // "Screens" of the data folder, made when missing: screenshots taken here are kept there.
    static QString ScreensFolder();
    std::int64_t fileSendTag_ = 0;
    std::unique_ptr<TransferWindow> dialogs_;

    // --- desktop viewing (frmChatSingleDesktop.cpp) ---
public:
    // Posted (queued) when the viewer window of this window's session closed.
    static constexpr quint32 WM_DESKTOP_VIEW_CLOSED = 5139;
    // "远程桌面": an own invitation to watch the desktop.
    void tmReostStartClick();
    // WM_DESKTOP_VIEW_CLOSED: the session with the friend stops and the friend is told.
    void WMDesktopViewClosed();

private:
    std::int64_t reostStartTag_ = 0;
};

}  // namespace kal
