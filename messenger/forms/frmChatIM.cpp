/*
 * Builds the messaging client's main window around its engine and carries calls between the two
 * until the window closes. The constructor makes the engine with the window as its view, then the
 * widgets and timers that depend on it, and only then calls the engine's Create. Actions in the
 * trees become signals or engine requests; the engine's view calls rebuild trees, queue sounds or
 * open other windows. The first show fills the login panel. Closing may be refused while transfers
 * or remote sessions run; otherwise it saves the state, and the destructor later takes the engine
 * down.
 */
#include "messenger/forms/frmChatIM.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/NotDelivered.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/core/SavedLogins.h"
#include "messenger/forms/CrowdTree.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/Launcher.h"
#include "messenger/forms/RecentTree.h"
#include "messenger/forms/RoomTreeView.h"
#include "messenger/forms/SoundThread.h"
#include "messenger/forms/ZnHideForm.h"
#include "messenger/forms/frmChatIMParts.h"
#include "messenger/forms/frmMsgPopup.h"
#include "messenger/forms/frmRegisterNotify.h"
#include "messenger/forms/frmResponseToRoom.h"
#include "messenger/forms/frmSelectRoom.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/forms/frmShowWeb.h"
#include "messenger/forms/frmUserInfo.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/HotKeys.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

// The main window is spread over several files by section: this one creates, builds, shows
// and closes it and takes the engine's other calls; frmChatIMLogin.cpp holds the login panel
// and the server test, frmChatIMPanels.cpp the own panel and the menus, frmChatIMTray.cpp the
// tray, frmChatIMMessages.cpp the window messages of other programs.

namespace kal {

// The call is queued even when made on the main thread, so fn never runs inside its caller; it
// waits for the event loop of qApp's thread.
void PostToMainThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

// The engine grabs its hot keys through this.
class TfrmChatIM::QtHotKeyHost : public kal::HotKeyHost {
public:
    // Keeps only a reference. The HotKeys object is a child of the window and is freed after the
    // window's members, so it outlives this adapter.
    explicit QtHotKeyHost(HotKeys& keys) : keys_(keys) {}
    bool RegisterHotKey(int id, int modifiers, int virtualKey) override {
        return keys_.Register(id, modifiers, virtualKey);
    }
    void UnregisterHotKey(int id) override { keys_.Unregister(id); }

private:
    HotKeys& keys_;
};

using namespace chatim;

namespace {

// In milliseconds, like the three below: the engine is driven about 20 times a second.
constexpr int kEngineTickMs = 50;
constexpr int kTipTimerMs = 300;
constexpr int kCrowdTimerMs = 200;
constexpr int kCycleMs = 250;
constexpr int kWindowWidth = 282;
constexpr int kWindowHeight = 600;
// The form's text colour (Delphi colours are BGR: $B35D0D).
const QColor kFormText(0x0D, 0x5D, 0xB3);

}  // namespace

// --- creation and end --------------------------------------------------------------------------

TfrmChatIM::TfrmChatIM(SecretStore& secrets, Options options, QWidget* parent)
    : QWidget(parent),
      secrets_(secrets),
      clock_(options.clock ? *options.clock : SystemClock::Instance()),
      listen_(options.listen) {
    setObjectName("TfrmChatIM");
    setWindowTitle(kStartCaption);
    ApplySkin(this, "vo2008");

    // The hot keys, their adapter and the sound thread come before the engine, which is handed the
    // adapter's pointer in its options.
    hotKeys_ = new HotKeys(this);
    hotKeyHost_ = std::make_unique<QtHotKeyHost>(*hotKeys_);
    connect(hotKeys_, &HotKeys::Activated, this, &TfrmChatIM::OnHotKey);
    sound_ = std::make_unique<TSoundThread>();
    // The engine gets the window as its view while the window is still half built, which is why
    // its Create call waits until further down.
    core_ = std::make_unique<TChatIMCore>(TChatIMCore::Options{
        .View = *this,
        .Secrets = secrets_,
        .clock = clock_,
        .Post = options.Post ? options.Post : TChatIMCore::PostToMain(PostToMainThread),
        .HotKeys = hotKeyHost_.get()});

    // The order matters from here on: the trees made in BuildUi take the engine by reference, and
    // ConnectTrees needs those trees to exist.
    BuildUi();
    BuildMenus();
    BuildTray();
    ConnectTrees();
    ConnectChatWindows();
    ConnectMultiChat();
    // Media is moved out of the options here, so nothing after this line may read it from there.
    CreateMedia(std::move(options.Media));
    connect(this, &TfrmChatIM::RunChatRoomRequested, this, &TfrmChatIM::StartChatRoom);
    connect(this, &TfrmChatIM::GameLobbyRequested, this, &TfrmChatIM::StartGameLobby);
    connect(this, &TfrmChatIM::SettingsRequested, this, &TfrmChatIM::ShowSetUserInfo);
    ConnectFriendWindows();
    ConnectTransfers();
    ConnectDesktops();

    engineTimer_ = new QTimer(this);
    engineTimer_->setInterval(kEngineTickMs);
    // The lambda uses TipTimer, which is made just below; that works because engineTimer_ is not
    // started before the end of the constructor.
    connect(engineTimer_, &QTimer::timeout, this, [this] {
        core_->OnTimer(clock_.Now());
        // Whatever put an unread sender into the list, the tray starts blinking.
        if (!TipTimer->isActive() && !core_->PendingSenders.Empty()) TipTimer->start();
    });
    // Left stopped here. It is started by the engine tick when unread senders wait, or by
    // EnableTipTimer.
    TipTimer = new QTimer(this);
    TipTimer->setInterval(kTipTimerMs);
    connect(TipTimer, &QTimer::timeout, this, &TfrmChatIM::TipTimerTimer);
    tmrCrowd = new QTimer(this);
    tmrCrowd->setInterval(kCrowdTimerMs);
    connect(tmrCrowd, &QTimer::timeout, this, [this] { tvCrowd->Blink(); });
    // Also left stopped here, unlike engineTimer_ and tmrCrowd, which start at the end of the
    // constructor.
    cycleTimer_ = new QTimer(this);
    cycleTimer_->setInterval(kCycleMs);
    connect(cycleTimer_, &QTimer::timeout, this, &TfrmChatIM::CycleTrayIcon);

    // By now the trees, the sound thread and TipTimer exist, which the engine may reach through
    // the view calls.
    core_->Create();

    // Docking at the screen edge; the window stays above the others and off the task bar.
    dock_ = new TZnHideForm(this);
    dock_->SetEdgeSpace(3);
    dock_->SetValidSpace(10);
    // Changing window flags hides a window that is already shown; done here, before the first
    // show, it causes no flicker.
    dock_->SetAlwaysTop(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Each further instance stands to the left of the one before, inside the screen.
        const int slot = std::max(0, OwnInstanceSlot());
        const QRect area = screen->availableGeometry();
        // On a screen 1920 wide the first instance starts at x = 1920 - 300 = 1620. At its initial
        // width of 282 it leaves 18 pixels free at the right, more than the snap distance of 10
        // set above, so it does not start out within reach of the edge.
        const int x = screen->geometry().width() - 300 - slot * (300 + kCascadeStep);
        move(CentredWithin(size(), QRect(QPoint(x, 20 + slot * kCascadeStep), size()), area));
    }
    // Switched on after the move because SetAutoDock stores the window's current frame as the
    // rectangle the first drag step is compared with.
    dock_->SetAutoDock(true);

    WindowRegistry::Instance().Register(this, kStartCaption);
    endpoint_ = new LocalEndpoint(kWindowClass, kStartCaption, this);
    connect(endpoint_, &LocalEndpoint::MessageReceived, this, &TfrmChatIM::HandleLocalMessage);
    // Failing to listen is not fatal: the window carries on and only a debug line is written. With
    // listen_ false no attempt is made.
    if (listen_ && !endpoint_->Listen())
        DebugMsg("TfrmChatIM: another window holds the local endpoint");

    engineTimer_->start();
    tmrCrowd->start();
}

// Teardown follows the dependencies: first the timer that calls the engine, then the desktop
// sessions, the conversation windows, the engine itself, and last the sound thread and the media.
TfrmChatIM::~TfrmChatIM() {
    // The engine goes first: its threads are joined and its channels closed while everything
    // they might reach still exists.
    engineTimer_->stop();
    // The desktop sessions hold the chat windows' transcripts and the stream its viewer.
    desktops_.reset();
    // The conversation windows work on the engine: they go before it.
    for (const char* kind : {"kal::TfrmChatSingle", "kal::TfrmChatTemp", "kal::TfrmChatHistory",
                             "kal::TfrmCrowd", "kal::TfrmCrowd_Create", "kal::TfrmCrowd_Set"}) {
        for (QWidget* w : WindowRegistry::Instance().FindAll(kind)) {
            // The registry also lists windows with other parents, so only direct children are
            // deleted. They are deleted at once rather than through deleteLater, which would run
            // after the engine is gone.
            if (w->parentWidget() == this) delete w;
        }
    }
    // The trees were built on the engine but are freed only later, by QWidget's destructor, so
    // their own destructors must not use it.
    core_.reset();
    sound_.reset();
    ReleaseMedia();
}

bool TfrmChatIM::LoggedIn() const { return core_->OwnUser.IsLoggedIn(); }

// Joins the program folder and a relative path with a slash: "Music/folder.wav" becomes the
// program folder followed by "/Music/folder.wav".
QString TfrmChatIM::ProgramFile(const QString& relative) {
    return QString::fromStdString(Folders::ProgramDir().string()) + '/' + relative;
}

// --- building the window -----------------------------------------------------------------------

void TfrmChatIM::BuildUi() {
    resize(kWindowWidth, kWindowHeight);
    setMinimumSize(240, 460);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kFormText);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanelLogin = BuildLoginPanel();
    PanelLogining = BuildLoggingInPanel();
    PanelChat = BuildChatPanel();
    // The three panels share one layout. A hidden widget takes up no room in it, so the panel that
    // is shown gets the whole window.
    layout->addWidget(PanelLogin);
    layout->addWidget(PanelLogining);
    layout->addWidget(PanelChat);
    PanelLogining->hide();
    PanelChat->hide();
}

QWidget* TfrmChatIM::BuildLeftBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName("PanelLeftBar");
    bar->setFixedWidth(48);
    // The frame's rule names the object, so the colour stays on the bar, while the QToolButton
    // rules reach the buttons inside it.
    bar->setStyleSheet(
        "QFrame#PanelLeftBar { background-color: #e8f1fb; }"
        "QToolButton { border: none; background: transparent; padding: 2px; }"
        "QToolButton:hover { background-color: #cde2f8; border-radius: 4px; }");
    auto* v = new QVBoxLayout(bar);
    v->setContentsMargins(4, 8, 4, 8);
    v->setSpacing(8);
    const auto make = [&](const char* name) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setCursor(Qt::PointingHandCursor);
        v->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    // The buttons start without pictures; LoadLeftBarPictures adds them at the first show.
    btnFriend = make("btnFriend");
    btnRoom = make("btnRoom");
    btnFind = make("btnFind");
    btnGame = make("btnGame");
    v->addStretch(1);
    connect(btnFriend, &QToolButton::clicked, this,
            [this] { bsSkinNotebook1->setCurrentIndex(0); });
    connect(btnRoom, &QToolButton::clicked, this, &TfrmChatIM::btnRoomClick);
    connect(btnFind, &QToolButton::clicked, this, &TfrmChatIM::FinderExecute);
    connect(btnGame, &QToolButton::clicked, this, &TfrmChatIM::btnGameClick);
    return bar;
}

QWidget* TfrmChatIM::BuildChatPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelChat");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(BuildOwnPanel());

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(BuildLeftBar());
    bsSkinNotebook1 = new QTabWidget(panel);
    bsSkinNotebook1->setObjectName("bsSkinNotebook1");
    bsSkinNotebook1->setDocumentMode(false);
    bsSkinNotebook1->setUsesScrollButtons(false);
    bsSkinNotebook1->setStyleSheet("QTabBar::tab { padding: 4px 5px; margin-right: 1px; }");
    tvFriend = new TFriendTree(*core_, bsSkinNotebook1);
    tvCrowd = new TCrowdTree(*core_, bsSkinNotebook1);
    tvRoom = new TRoomTreeView(*core_, bsSkinNotebook1);
    tvFriend_Recently = new TRecentTree(*core_, bsSkinNotebook1);
    // The order of the tabs is relied on elsewhere: btnFriend and FormShow select index 0 and
    // expect the friend tree there.
    bsSkinNotebook1->addTab(tvFriend, "好友列表");
    bsSkinNotebook1->addTab(tvCrowd, "群落");
    bsSkinNotebook1->addTab(tvRoom, "聊天室");
    bsSkinNotebook1->addTab(tvFriend_Recently, "最近联系人");
    middle->addWidget(bsSkinNotebook1, 1);
    // Connected after the tabs are added, because adding the first one changes the current index
    // from -1 to 0 and would already play the sound.
    connect(bsSkinNotebook1, &QTabWidget::currentChanged, this, [this] {
        if (core_->UserCFG.SoundOpen) sound_->Enqueue(ProgramFile("Music/folder.wav"));
    });
    v->addLayout(middle, 1);

    imgGuangao = new QLabel(panel);
    imgGuangao->setObjectName("imgGuangao");
    imgGuangao->setAlignment(Qt::AlignCenter);
    imgGuangao->setToolTip("进入主页");
    imgGuangao->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events have to be caught through the window's
    // event filter.
    imgGuangao->installEventFilter(this);
    v->addWidget(imgGuangao);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 4, 6, 4);
    btnMenu = new QPushButton("菜单", panel);
    btnMenu->setObjectName("btnMenu");
    bottom->addWidget(btnMenu);
    btn1 = new QPushButton("游客登录房间", panel);
    btn1->setObjectName("btn1");
    btn1->hide();
    bottom->addWidget(btn1);
    // The engine's RunChatRoom raises the same signal with false; only this button passes true.
    connect(btn1, &QPushButton::clicked, this, [this] { emit RunChatRoomRequested(true); });
    bottom->addStretch();
    v->addLayout(bottom);
    connect(btnMenu, &QPushButton::clicked, this, &TfrmChatIM::btnMenuClick);
    return panel;
}

void TfrmChatIM::ConnectTrees() {
    // These four lambdas are shared by the friend tree and the recent contacts, so an action
    // behaves the same in both. Opening a chat first asks the engine's Requests and hands the
    // answer to ShowChatRequest.
    const auto openChat = [this](std::uint32_t userId) {
        ShowChatRequest(userId, core_->Requests().OpenChat(userId));
    };
    const auto userInfo = [this](std::uint32_t userId) { ShowUserInfo(userId); };
    const auto chatMulti = [this](std::uint32_t userId) { emit ChatMultiRequested(userId); };
    const auto inviteToRoom = [this](std::uint32_t userId) { ShowSelectRoom(userId); };
    connect(tvFriend, &TFriendTree::OpenChat, this, openChat);
    connect(tvFriend, &TFriendTree::ShowUserInfo, this, userInfo);
    connect(tvFriend, &TFriendTree::ChatMulti, this, chatMulti);
    connect(tvFriend, &TFriendTree::InviteToRoom, this, inviteToRoom);
    connect(tvFriend, &TFriendTree::ShowChatHistory, this, &TfrmChatIM::HistoryChatExecute);
    connect(tvFriend, &TFriendTree::FindUser, this, &TfrmChatIM::FinderExecute);
    connect(tvFriend_Recently, &TRecentTree::OpenChat, this, openChat);
    connect(tvFriend_Recently, &TRecentTree::ShowUserInfo, this, userInfo);
    connect(tvFriend_Recently, &TRecentTree::ChatMulti, this, chatMulti);
    connect(tvFriend_Recently, &TRecentTree::InviteToRoom, this, inviteToRoom);
    connect(tvFriend_Recently, &TRecentTree::ShowChatHistory, this,
            &TfrmChatIM::HistoryChatExecute);
    connect(tvCrowd, &TCrowdTree::OpenCrowd, this,
            [this](std::uint32_t crowdId) { emit OpenCrowdRequested(crowdId); });
    connect(tvCrowd, &TCrowdTree::CreateCrowd, this, [this] { emit CreateCrowdRequested(); });
    connect(tvCrowd, &TCrowdTree::CrowdSettings, this,
            [this](std::uint32_t crowdId) { emit CrowdSettingsRequested(crowdId); });
    // The own user ID is read when the room is entered, not when the signal is connected, since
    // the connection is made before any login.
    connect(tvRoom, &TRoomTreeView::EnterRoom, this,
            [this](std::uint32_t roomId) { kal::EnterChatRoom(core_->OwnUser.UserID, roomId); });
}

// --- showing -----------------------------------------------------------------------------------

void TfrmChatIM::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow clears the password and goes back to the login panel, so it must run once only.
    // Later shows, such as ShowMainWindow bringing back a hidden window, leave the current state
    // alone.
    if (!firstShow_) return;
    firstShow_ = false;
    FormShow();
}

// Puts the login panel into its starting state from the saved settings and login IDs, then gives
// automatic login its chance.
void TfrmChatIM::FormShow() {
    SetTrayHint(core_->ChatCFG.SiteName);
    LoadLeftBarPictures();
    PanelServerTest->setFixedHeight(kServerTestClosed);
    ShowLoginState(TLoginExchange::kLoginPanel);
    bsSkinNotebook1->setCurrentIndex(0);
    // No holiday pictures on this platform: the welcome picture shows.
    Image1->setPixmap(QPixmap(ProgramFile("Picture/welcom.bmp")));
    imgGuangao->setPixmap(QPixmap(ProgramFile("Picture/pic/imgGuangao.gif")));

    edtPWD->clear();
    passwordFromSaved_ = false;
    edtVal->clear();
    edtPort->setText(QString::number(core_->ChatCFG.CmdPort.load()));
    DrawValidateCode();
    {
        // Keeps the combo silent while it is refilled, so no handler runs for a half-filled list.
        // The block ends with this scope, before the first entry is chosen.
        const QSignalBlocker block(cmbBoxID);
        cmbBoxID->clear();
        for (const std::string& id : core_->LoginIds) cmbBoxID->addItem(Q(id));
    }
    if (cmbBoxID->count() > 0) {
        cmbBoxID->setCurrentIndex(0);
        // Called directly because the combo selects its first item by itself while its signals are
        // blocked; setCurrentIndex(0) then changes nothing and emits nothing.
        cmbBoxIDChange(cmbBoxID->currentText());
        cmbBoxID->lineEdit()->end(false);
    }
    FillServerList();
    chkBoxAutoLogin->setChecked(core_->ChatCFG.AutoLogin);
    // setChecked emits nothing when the box already has that state, so the handler is called
    // outright to bring the panel into line.
    chkBoxAutoLoginClick(chkBoxAutoLogin->isChecked());
    cmbBoxID->setFocus();
    // Stays last, after the account, the port, the server list and the check box have been filled
    // in.
    TryAutoLogin();
}

void TfrmChatIM::LoadLeftBarPictures() {
    struct Bar {
        QToolButton* button;
        const char* picture;
        const char* caption;
    };
    const Bar bars[] = {{btnFriend, "vo", "好友列表"},
                        {btnRoom, "chat", "88vox聊天室"},
                        {btnFind, "lookup", "查找好友"},
                        {btnGame, "game", "游戏大厅"}};
    for (const Bar& bar : bars) {
        const QString base = ProgramFile(QStringLiteral("Picture/pic/left/%1").arg(bar.picture));
        QIcon icon(base + ".bmp");
        const QPixmap hover(base + "_m.bmp");
        // A hover picture that fails to load is null and is left out, so the button keeps its
        // normal one. For "vo" the two files are vo.bmp and vo_m.bmp.
        if (!hover.isNull()) icon.addPixmap(hover, QIcon::Active);
        bar.button->setIcon(icon);
        bar.button->setText(bar.caption);
        bar.button->setToolTip(bar.caption);
    }
}

// --- messages to the user ------------------------------------------------------------------------

void TfrmChatIM::ShowBox(const QString& text) { TfrmShowMessage::ShowMessageBox(text, false); }

void TfrmChatIM::ShowMessageBox(const std::string& text) { ShowBox(Q(text)); }

// --- the engine's other calls ------------------------------------------------------------------

void TfrmChatIM::SetCaption(const std::string& caption) {
    setWindowTitle(Q(caption));
    UpdateEndpointKey(Q(caption));
}

void TfrmChatIM::RebuildGroupNodes() { tvFriend->RebuildGroups(); }

// The recent contacts are rebuilt along with the friend tree, so both lists follow the same
// change.
void TfrmChatIM::RebuildFriendNodes() {
    tvFriend->RebuildFriends();
    tvFriend_Recently->Rebuild();
}

void TfrmChatIM::RebuildCrowdNodes() { tvCrowd->Rebuild(); }

void TfrmChatIM::ShowMainWindow() {
    show();
    // show() alone does not restore a minimized window. Only the minimized bit is cleared, so a
    // maximized window stays maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TfrmChatIM::RunChatRoom() { emit RunChatRoomRequested(false); }

void TfrmChatIM::OnlineCountChanged(std::uint32_t count) { emit OnlineUsersChanged(count); }

void TfrmChatIM::UpdateFriendNode(std::uint32_t userId) {
    tvFriend->FriendStatusChanged(userId);
    // The recent contacts show the same heads.
    tvFriend_Recently->viewport()->update();
}

void TfrmChatIM::RebuildRoomNodes() { tvRoom->Rebuild(); }

void TfrmChatIM::EnableTipTimer() {
    // Starting a running QTimer begins its interval again: calls arriving every 200 ms would keep
    // the 300 ms timer from ever firing. Hence the test.
    if (!TipTimer->isActive()) TipTimer->start();
}

void TfrmChatIM::PlaySound(const std::string& file) { sound_->Enqueue(Q(file)); }

void TfrmChatIM::ShowMsgPopup(const std::string& text) {
    TfrmMsgPopup::ShowMsgPopup(Q(text), this);
}

void TfrmChatIM::ShowWebPage(const std::string& url) { TfrmShowWeb::ShowWebPage(Q(url)); }

void TfrmChatIM::ShowRoomInvitation(const TRoomInvitation& invitation) {
    TfrmResponseToRoom::ShowRoomInvitation(*core_, invitation);
}

void TfrmChatIM::ShowRegisterNotify(std::uint32_t userId, const std::string& nickname,
                                    const std::string& password) {
    TfrmRegisterNotify::ShowRegisterNotify(userId, Q(nickname), Q(password), this);
}

// Refreshes the open user-info windows directly; the signal then reaches the user's chat window
// through the connection made in ConnectChatWindows.
void TfrmChatIM::UserDetailsArrived(std::uint32_t userId) {
    TfrmUserInfo::RefreshAll(userId);
    emit UserDetailsChanged(userId);
}

void TfrmChatIM::RequestUserInfo(std::uint32_t userId) { core_->RequestUserInfo(userId); }

// --- the conversation windows ------------------------------------------------------------------

void TfrmChatIM::ConnectChatWindows() {
    connect(this, &TfrmChatIM::OpenChatRequested, this,
            [this](quint32 userId) { GetChatSingleForm(*this, userId); });
    connect(this, &TfrmChatIM::OpenTempChatRequested, this,
            [this](quint32 userId) { GetChatTempForm(*this, userId); });
    connect(this, &TfrmChatIM::HistoryRequested, this,
            [this] { ShowChatHistory(*this, 0, QString()); });
    connect(this, &TfrmChatIM::UserDetailsChanged, this, [](quint32 userId) {
        // Looks for an open window only. Details that arrive for a user without a chat window must
        // not open one.
        if (TfrmChatSingle* form = FindChatSingleForm(userId)) form->ShowFriendInfo();
    });
    ConnectCrowdWindows();
}

void TfrmChatIM::ShowUserInfo(std::uint32_t userId) {
    const std::optional<TUserRecord> record = core_->UserStore.FindUser(userId);
    // A user the store does not know has no record to show, so nothing opens.
    if (record) TfrmUserInfo::ShowUserInfo(*core_, *record);
}

void TfrmChatIM::ShowSelectRoom(std::uint32_t userId) {
    TfrmSelectRoom::ShowSelectRoom(*core_, userId);
}

void TfrmChatIM::ShowSelectMultiFriend(std::uint32_t userId) { emit ChatMultiRequested(userId); }

void TfrmChatIM::ShowAddFriend(std::uint32_t userId, const QString& nickname) {
    emit AddFriendRequested(userId, nickname);
}

void TfrmChatIM::RunSetupWizard() { AVSetExecute(); }

void TfrmChatIM::RebuildRecentNodes() { tvFriend_Recently->Rebuild(); }

void TfrmChatIM::HistoryNotSaved(const std::string& text) { ShowBox(Q(text)); }

void TfrmChatIM::ChatMessageArrived(std::uint32_t userId) {
    TfrmChatSingle* form = FindChatSingleForm(userId);
    // With no window open nothing is loaded here; the engine tick starts TipTimer while senders
    // are pending, and the tray blinks.
    if (!form) return;
    FlashIfInactive(form);
    LoadUnreadMessages(*core_, *form->ChatPanel(), userId, form->FriendNick());
}

void TfrmChatIM::TempChatMessageArrived(std::uint32_t userId) {
    TfrmChatTemp* form = FindChatTempForm(userId);
    if (!form) return;
    FlashIfInactive(form);
    LoadUnreadMessages(*core_, *form->ChatPanel(), userId);
}

bool TfrmChatIM::MessageNotDelivered(const TSentChatMessage& message) {
    return ShowNotDelivered(message);
}

void TfrmChatIM::ShowChatTip(std::uint32_t userId, const std::string& tip) {
    TfrmChatSingle* form = FindChatSingleForm(userId);
    // Without an open chat window the tip is dropped, not kept for later.
    if (!form) return;
    form->TipText = Q(tip);
    form->ShowTip();
}

// --- closing
// ---------------------------------------------------------------------------------------

// Sessions that can no longer run have left the list already; these still run. The user is
// asked once (a close that comes while the question is up waits for its answer); a yes ends
// them as the user's own stop would.
bool TfrmChatIM::QuitTransfers() {
    // The question box runs its own event loop, so a second close can arrive before the answer.
    // Returning false makes closeEvent ignore that one instead of asking again.
    if (closeAsking_) return false;
    closeAsking_ = true;
    const bool quit = AskMessageBox(this, "你有一个文件传送任务尚未结束，是否中断传送并退出？",
                                    "提示", QuestionButtons::YesNo);
    closeAsking_ = false;
    // A no leaves the sessions running, and closeEvent then keeps the window open.
    if (quit) transfers_->List().EndAll(core_->OwnUser.UserID);
    return quit;
}

void TfrmChatIM::closeEvent(QCloseEvent* event) {
    // Once a close has gone through, a further one is accepted at once, without sending the
    // offline state or saving a second time.
    if (closed_) {
        event->accept();
        return;
    }
    if (transfers_->List().Count() >= 1 && !QuitTransfers()) {
        event->ignore();
        return;
    }
    // Unlike file transfers, a running remote session leaves no choice: the user is told and the
    // window stays open.
    if (remoteDesktops_.Count() >= 1) {
        ShowBox("你有一个远程协助任务尚未结束");
        event->ignore();
        return;
    }
    // The multi-chat windows are closed here because the destructor's list of conversation windows
    // does not include them.
    for (QWidget* w : WindowRegistry::Instance().FindAll("kal::TfrmChatMulti")) w->close();
    DebugMsg("程序被CLOSE");
    auto& core = *core_;
    // Without a login there is no offline state to announce, and the lists, password and settings
    // are left unsaved.
    if (LoggedIn()) {
        // Sent while the engine still exists; the engine is destroyed only with the window.
        core.Sender.SendCmdState(kStatusOffline);
        TipTimer->stop();
        core.SaveLocalLists();
        core.SaveOwnUserInfo();
        // Nothing waits at the exit for a keyring prompt; the login has saved it already.
        SaveOwnPasswordAsync(secrets_, core.OwnUser.UserID, core.OwnUser.UserPwd,
                             core.UserCFG.SavePWD, {});
        core.ChatCFG.Save();
        core.UserCFG.Save();
        core.UserCFG.SaveLogin();
    }
    // Set before Closing is emitted, so a receiver that closes the window again takes the short
    // path at the top.
    closed_ = true;
    event->accept();
    emit Closing();
}

}  // namespace kal
