// The main window's own panel and its menus (the class is spread over frmChatIM*.cpp).

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <span>

#include "messenger/core/ClientUtils.h"
#include "messenger/forms/Launcher.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmChatIMParts.h"
#include "messenger/forms/frmUserRegister.h"
#include "platform/html/HtmlView.h"
#include "platform/html/WebLinks.h"
#include "platform/ui/QtText.h"

namespace kal {

using namespace chatim;

namespace {

// Side of the head picture in pixels. The label is made 2 larger, 42 by 42, which leaves room for
// its 1-pixel border on each side.
constexpr int kHeadSize = 40;
// The own panel's text colour (Delphi colours are BGR: $811E07).
const QColor kOwnPanelText(0x07, 0x1E, 0x81);

}  // namespace

// --- building the own panel and the menus --------------------------------------------------------

QWidget* TfrmChatIM::BuildOwnPanel() {
    // The head goes on the left, with the nickname above a row of id and state on the right. The
    // labels are created empty; RefreshOwnPanel fills them from the own user record.
    auto* panel = new QFrame(this);
    panel->setObjectName("PanelUser");
    panel->setStyleSheet(
        "QFrame#PanelUser { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #ffffff, stop:1 #dcebfa); border-bottom: 1px solid #a4c8ee; }");
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(10, 8, 8, 8);
    h->setSpacing(8);
    ImgHead = new QLabel(panel);
    ImgHead->setObjectName("ImgHead");
    ImgHead->setFixedSize(kHeadSize + 2, kHeadSize + 2);
    ImgHead->setAlignment(Qt::AlignCenter);
    ImgHead->setStyleSheet("QLabel#ImgHead { border: 1px solid #a4c8ee; background: white; }");
    ImgHead->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the label's events are passed to this window's
    // eventFilter first.
    ImgHead->installEventFilter(this);
    h->addWidget(ImgHead);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    lbNickName = new QLabel(panel);
    lbNickName->setObjectName("lbNickName");
    lbNickName->setStyleSheet("color: #071e81; font-weight: bold; font-size: 10pt;");
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(2);
    lbUserID = new QLabel(panel);
    lbUserID->setObjectName("lbUserID");
    lbUserID->setStyleSheet("color: #071e81; font-size: 10pt;");
    lbUserState = new QPushButton(panel);
    lbUserState->setObjectName("lbUserState");
    lbUserState->setFlat(true);
    lbUserState->setCursor(Qt::PointingHandCursor);
    lbUserState->setFocusPolicy(Qt::NoFocus);
    lbUserState->setStyleSheet(
        "QPushButton { border: none; background: transparent; color: #071e81; padding: 0 2px; "
        "min-height: 0; font-size: 10pt; } QPushButton:hover { color: #d66a00; }");
    idRow->addWidget(lbUserID);
    idRow->addWidget(lbUserState);
    idRow->addStretch();
    text->addWidget(lbNickName);
    text->addLayout(idRow);
    // The stretch factor of 1 gives all spare width to the text column, while the head keeps its
    // fixed size.
    h->addLayout(text, 1);
    connect(lbUserState, &QPushButton::clicked, this, &TfrmChatIM::PanelUserStateClick);
    return panel;
}

// Builds the state menu and the main menu once. The members set here are used later:
// PanelUserStateClick and btnMenuClick pop the menus up, and RebuildStateMenu refills the MILeave
// submenu.
void TfrmChatIM::BuildMenus() {
    pupmStatus = new QMenu(this);
    pupmStatus->setObjectName("pupmStatus");
    QAction* online = pupmStatus->addAction("上线");
    online->setObjectName("MIOnLine");
    MILeave = pupmStatus->addMenu("离开");
    MILeave->setObjectName("MILeave");
    QAction* hide = pupmStatus->addAction("隐身");
    hide->setObjectName("MIHide");
    QAction* offline = pupmStatus->addAction("离线");
    offline->setObjectName("MIOffLine");
    pupmStatus->addSeparator();
    QAction* settings = pupmStatus->addAction("个人设置");
    settings->setObjectName("N4");
    connect(online, &QAction::triggered, this, [this] { ActionChangeStateExecute(kStatusOnline); });
    connect(hide, &QAction::triggered, this, [this] { ActionChangeStateExecute(kStatusHidden); });
    connect(offline, &QAction::triggered, this, &TfrmChatIM::ActionOffLineExecute);
    connect(settings, &QAction::triggered, this, &TfrmChatIM::SettingExecute);
    // The group has to exist before RebuildStateMenu runs, because that method empties it and adds
    // the reply items to it; the same holds for MILeave.
    autoReplyGroup_ = new QActionGroup(this);
    autoReplyGroup_->setExclusive(true);
    RebuildStateMenu();

    pupmMenu = new QMenu(this);
    pupmMenu->setObjectName("pupmMenu");
    // The lambda adds to pupmMenu through this, so the menu must be created first. Items appear in
    // the order of the calls.
    const auto add = [this](const char* text, const char* name, void (TfrmChatIM::*slot)()) {
        QAction* a = pupmMenu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
    };
    add("查找用户", "Finder", &TfrmChatIM::FinderExecute);
    add("交友社区", "FriendIndex", &TfrmChatIM::FriendIndexExecute);
    add("个人设置", "Setting", &TfrmChatIM::SettingExecute);
    add("视频设置", "AVSet", &TfrmChatIM::AVSetExecute);
    add("聊天记录", "HistoryChat", &TfrmChatIM::HistoryChatExecute);
    add("申请号码", "Resister", &TfrmChatIM::ResisterExecute);
    pupmMenu->addSeparator();
    add("更换用户", "ChangeUser", &TfrmChatIM::ChangeUserExecute);
    QAction* about = pupmMenu->addAction("关于");
    about->setObjectName("About");
    add("退出", "Cancel", &TfrmChatIM::CancelExecute);
}

// --- the own panel and the menus -----------------------------------------------------------------

QPixmap TfrmChatIM::HeadPicture() const {
    const TUserRecord& own = core_->OwnUser;
    // Two steps of fallback: the picture of the user's own HeadID, then picture 0, then an empty
    // pixmap when neither loads.
    QImage head(ProgramFile(QStringLiteral("Picture/Head/%1.png").arg(own.HeadID)));
    if (head.isNull()) head = QImage(ProgramFile("Picture/Head/0.png"));
    if (head.isNull()) return {};
    // ARGB32 stores each pixel as one 32-bit word, which the cast below relies on. A 40 by 40
    // picture has 6400 bytes, so GreyBitmap gets 1600 words.
    head = head.convertToFormat(QImage::Format_ARGB32);
    if (own.Status == kStatusOffline) {
        GreyBitmap(std::span(reinterpret_cast<std::uint32_t*>(head.bits()),
                             static_cast<std::size_t>(head.sizeInBytes() / 4)));
    }
    // Away gives mask 0, hidden gives mask 1, and any other status gives -1, which draws no mask.
    // The mask is painted over the head with its top left corner at x 24, y 30.
    const int mask = own.Status == kStatusAway ? 0 : own.Status == kStatusHidden ? 1 : -1;
    if (mask >= 0) {
        QPainter painter(&head);
        painter.drawImage(
            24, 30, QImage(ProgramFile(QStringLiteral("Picture/State/mask%1.png").arg(mask))));
    }
    return QPixmap::fromImage(head);
}

// Copies the own user record into everything that shows it: the panel, the window caption, the
// tray hint and the tray icon. Call it again after the record changes, since nothing here watches
// for that.
void TfrmChatIM::RefreshOwnPanel() {
    const TUserRecord& own = core_->OwnUser;
    const QString id = QString::number(own.UserID);
    const QString nick = Q(own.NickName);
    lbUserID->setText(id);
    lbUserID->setToolTip(nick);
    lbNickName->setText(nick);
    setWindowTitle(QString(kStartCaption) + nick);
    // With site name Site, nickname Ann and id 1001 the hint reads "Site: Ann(1001)".
    SetTrayHint(core_->ChatCFG.SiteName + ": " + own.NickName + "(" + S(id) + ")");
    ImgHead->setPixmap(HeadPicture());
    // The order must match the indices StateTrayIcon returns, because one index picks both the
    // text and the tray icon: index 2 shows the third text and icon 2.
    static const char* const kStateText[] = {"(在线)", "(离开)", "(隐身)", "(离线)"};
    const int icon = StateTrayIcon(own.Status);
    // A negative index means there is no icon for this status; the state text and the tray icon
    // then stay as they were, though the rest of the panel is already updated.
    if (icon < 0) return;
    lbUserState->setText(kStateText[icon]);
    ShowTrayIcon(icon);
}

// Runs at start and again whenever the settings window saves the user's texts. Cutting the list
// back to the built-in count first keeps repeated runs from piling up copies: with 5 built-in and
// 2 own texts, a second run cuts 7 to 5 and appends 2 again.
void TfrmChatIM::RebuildStateMenu() {
    auto& cfg = core_->ChatCFG;
    // The configured texts, then the user's own.
    if (cfg.StateMessages.size() > static_cast<std::size_t>(TkalChatCFG::kBuiltInStateMessages))
        cfg.StateMessages.resize(TkalChatCFG::kBuiltInStateMessages);
    for (const std::string& text : core_->UserCFG.StateMessages) cfg.StateMessages.push_back(text);

    // actions() returns the list by value, so taking items out of the group does not disturb this
    // loop.
    for (QAction* a : autoReplyGroup_->actions()) {
        autoReplyGroup_->removeAction(a);
        delete a;
    }
    MILeave->clear();
    const auto add = [this](const QString& text, int tag) {
        QAction* a = MILeave->addAction(text);
        a->setCheckable(true);
        a->setData(tag);
        // The new items start unchecked, so the tick is restored from the stored index.
        a->setChecked(core_->ChatCFG.AutoReplyIndex == tag);
        autoReplyGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { AutoReplyItemClick(tag); });
    };
    // The tag is the position in StateMessages, not in the menu, so skipped texts leave gaps: if
    // text 1 is empty, the items carry tags 0 and 2 and still point at the right texts.
    for (std::size_t i = 0; i < cfg.StateMessages.size(); ++i) {
        // An empty text would be an item without a caption and a reply without words.
        if (cfg.StateMessages[i].empty()) continue;
        add(Q(cfg.StateMessages[i]), static_cast<int>(i));
    }
    // The tag -1 can match no position in the list and stands for no automatic reply.
    add("不自动回复", -1);
}

void TfrmChatIM::PanelUserStateClick() {
    pupmStatus->popup(ImgHead->mapToGlobal(ImgHead->rect().bottomRight()));
}

void TfrmChatIM::btnMenuClick() {
    pupmMenu->popup(btnMenu->mapToGlobal(btnMenu->rect().bottomLeft()));
}

// When logged out, the chosen state is handed to StartLogin, so picking online or hidden begins a
// login. When logged in, the state goes out as a command.
void TfrmChatIM::ActionChangeStateExecute(int state) {
    const auto status = static_cast<std::uint8_t>(state);
    if (!LoggedIn()) {
        StartLogin(status);
        return;
    }
    core_->Sender.SendCmdState(status);
    if (status == kStatusAway) core_->Sender.BeginAwayPeriod();
}

// Choosing a reply text also switches a logged-in user to away. Someone already away only changes
// the text, and the away period is not begun again. The index is stored even when logged out.
void TfrmChatIM::AutoReplyItemClick(int index) {
    if (LoggedIn() && core_->OwnUser.Status != kStatusAway) {
        core_->Sender.SendCmdState(kStatusAway);
        core_->Sender.BeginAwayPeriod();
    }
    core_->ChatCFG.AutoReplyIndex = index;
    // setChecked does not emit triggered, so setting the ticks here cannot call this method again.
    for (QAction* a : autoReplyGroup_->actions()) a->setChecked(a->data().toInt() == index);
}

void TfrmChatIM::ActionOffLineExecute() { core_->OfflineAction(); }

void TfrmChatIM::SettingExecute() {
    if (!LoggedIn()) {
        ShowBox("请先登录！");
        return;
    }
    emit SettingsRequested();
}

void TfrmChatIM::AVSetExecute() { kal::RunSetupWizard(); }

// This and the other handlers that only emit leave the opening of the window to whatever is
// connected to the signal.
void TfrmChatIM::HistoryChatExecute() { emit HistoryRequested(); }

void TfrmChatIM::FinderExecute() { emit FindUserRequested(); }

void TfrmChatIM::ResisterExecute() { TfrmUserRegister::ShowUserRegister(Q(core_->ChatCFG.Regist)); }

// The community page opens in the user's browser; when it cannot, the user is told why.
void TfrmChatIM::FriendIndexExecute() {
    const QString address = Q(core_->ChatCFG.AdLink).trimmed();
    if (!WebLinks::OpenOutside(QUrl(address))) ShowBox(HtmlView::UnreachableText(address));
}

// close() sends a close event, so the window's close handling still applies; this is not a direct
// exit.
void TfrmChatIM::CancelExecute() { close(); }

void TfrmChatIM::btnRoomClick() { emit RunChatRoomRequested(false); }

void TfrmChatIM::btnGameClick() { emit GameLobbyRequested(); }

}  // namespace kal
