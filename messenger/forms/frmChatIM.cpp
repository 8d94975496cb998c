#include "messenger/forms/frmChatIM.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/NotDelivered.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/ContactTreeModel.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/SavedLogins.h"
#include "messenger/core/ValidateCode.h"
#include "messenger/forms/CrowdTree.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/RecentTree.h"
#include "messenger/forms/RoomTreeView.h"
#include "messenger/forms/SoundThread.h"
#include "messenger/forms/ZnHideForm.h"
#include "messenger/forms/frmMsgPopup.h"
#include "messenger/forms/frmRegisterNotify.h"
#include "messenger/forms/frmResponseToRoom.h"
#include "messenger/forms/frmSelectRoom.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/forms/frmShowWeb.h"
#include "messenger/forms/frmUserInfo.h"
#include "messenger/forms/frmUserRegister.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/HotKeys.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

void PostToMainThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

// The engine grabs its hot keys through this.
class TfrmChatIM::QtHotKeyHost : public kal::HotKeyHost {
public:
    explicit QtHotKeyHost(HotKeys& keys) : keys_(keys) {}
    bool RegisterHotKey(int id, int modifiers, int virtualKey) override {
        return keys_.Register(id, modifiers, virtualKey);
    }
    void UnregisterHotKey(int id) override { keys_.Unregister(id); }

private:
    HotKeys& keys_;
};

namespace {

constexpr int kEngineTickMs = 50;
constexpr int kTipTimerMs = 300;
constexpr int kCrowdTimerMs = 200;
constexpr int kCycleMs = 250;
constexpr int kServerTestOpen = 90;
constexpr int kServerTestClosed = 1;
constexpr int kWindowWidth = 282;
constexpr int kWindowHeight = 600;
constexpr int kHeadSize = 40;
const QString kPasswordStandIn = QStringLiteral("******");
// "记住密码" was on, but the keyring refused the password or did not answer in time.
const QString kPasswordNotSaved =
    QStringLiteral("密码没有保存：系统密钥环拒绝了保存，或没有及时应答。");
// The form's text colour and the own panel's (Delphi colours are BGR: $B35D0D, $811E07).
const QColor kFormText(0x0D, 0x5D, 0xB3);
const QColor kOwnPanelText(0x07, 0x1E, 0x81);

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::optional<std::uint32_t> ParseId(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10) return std::nullopt;
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// A push button that looks like a link.
QPushButton* LinkButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(
        "QPushButton { border: none; background: transparent; color: #0d5db3; padding: 0; "
        "min-height: 0; } QPushButton:hover { color: #d66a00; text-decoration: underline; }");
    return b;
}

bool IsHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

// Keys that edit the text of a line edit (as opposed to moving around or leaving it).
bool EditsText(const QKeyEvent* key) {
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) return true;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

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

    hotKeys_ = new HotKeys(this);
    hotKeyHost_ = std::make_unique<QtHotKeyHost>(*hotKeys_);
    connect(hotKeys_, &HotKeys::Activated, this, &TfrmChatIM::OnHotKey);
    sound_ = std::make_unique<TSoundThread>();
    core_ = std::make_unique<TChatIMCore>(TChatIMCore::Options{
        .View = *this,
        .Secrets = secrets_,
        .clock = clock_,
        .Post = options.Post ? options.Post : TChatIMCore::PostToMain(PostToMainThread),
        .HotKeys = hotKeyHost_.get()});

    BuildUi();
    BuildMenus();
    BuildTray();
    ConnectTrees();
    ConnectChatWindows();

    engineTimer_ = new QTimer(this);
    engineTimer_->setInterval(kEngineTickMs);
    connect(engineTimer_, &QTimer::timeout, this, [this] {
        core_->OnTimer(clock_.Now());
        // Whatever put an unread sender into the list, the tray starts blinking.
        if (!TipTimer->isActive() && !core_->PendingSenders.Empty()) TipTimer->start();
    });
    TipTimer = new QTimer(this);
    TipTimer->setInterval(kTipTimerMs);
    connect(TipTimer, &QTimer::timeout, this, &TfrmChatIM::TipTimerTimer);
    tmrCrowd = new QTimer(this);
    tmrCrowd->setInterval(kCrowdTimerMs);
    connect(tmrCrowd, &QTimer::timeout, this, [this] { tvCrowd->Blink(); });
    cycleTimer_ = new QTimer(this);
    cycleTimer_->setInterval(kCycleMs);
    connect(cycleTimer_, &QTimer::timeout, this, &TfrmChatIM::CycleTrayIcon);

    core_->Create();

    // Docking at the screen edge; the window stays above the others and off the task bar.
    dock_ = new TZnHideForm(this);
    dock_->SetEdgeSpace(3);
    dock_->SetValidSpace(10);
    dock_->SetAlwaysTop(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - 300, 20);
    dock_->SetAutoDock(true);

    WindowRegistry::Instance().Register(this, kStartCaption);
    endpoint_ = new LocalEndpoint(kWindowClass, kStartCaption, this);
    connect(endpoint_, &LocalEndpoint::MessageReceived, this, &TfrmChatIM::HandleLocalMessage);
    if (listen_ && !endpoint_->Listen())
        DebugMsg("TfrmChatIM: another window holds the local endpoint");

    engineTimer_->start();
    tmrCrowd->start();
}

TfrmChatIM::~TfrmChatIM() {
    // The engine goes first: its threads are joined and its channels closed while everything
    // they might reach still exists.
    engineTimer_->stop();
    // The conversation windows work on the engine: they go before it.
    for (const char* kind : {"kal::TfrmChatSingle", "kal::TfrmChatTemp", "kal::TfrmChatHistory"}) {
        for (QWidget* w : WindowRegistry::Instance().FindAll(kind)) {
            if (w->parentWidget() == this) delete w;
        }
    }
    core_.reset();
    sound_.reset();
}

bool TfrmChatIM::LoggedIn() const { return core_->OwnUser.IsLoggedIn(); }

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
    layout->addWidget(PanelLogin);
    layout->addWidget(PanelLogining);
    layout->addWidget(PanelChat);
    PanelLogining->hide();
    PanelChat->hide();
}

QWidget* TfrmChatIM::BuildLoginPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelLogin");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(0);

    Image1 = new QLabel(panel);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFixedHeight(110);
    v->addWidget(Image1);

    auto* form = new QWidget(panel);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(18, 16, 12, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    auto* idLabel = new QLabel("号码:", form);
    auto* pwdLabel = new QLabel("密码:", form);
    cmbBoxID = new QComboBox(form);
    cmbBoxID->setObjectName("cmbBoxID");
    cmbBoxID->setEditable(true);
    cmbBoxID->setInsertPolicy(QComboBox::NoInsert);
    cmbBoxID->setMinimumHeight(24);
    edtPWD = new QLineEdit(form);
    edtPWD->setObjectName("edtPWD");
    edtPWD->setEchoMode(QLineEdit::Password);
    edtPWD->setMinimumHeight(24);
    lblRegister = LinkButton("申请号码>>", "lblRegister", form);
    lblGetPassword = LinkButton("找回密码>>", "lblGetPassword", form);
    grid->addWidget(idLabel, 0, 0);
    grid->addWidget(cmbBoxID, 0, 1);
    grid->addWidget(lblRegister, 0, 2);
    grid->addWidget(pwdLabel, 1, 0);
    grid->addWidget(edtPWD, 1, 1);
    grid->addWidget(lblGetPassword, 1, 2);
    grid->setColumnStretch(1, 1);

    // The validation picture and its edit stay hidden; Enter in the edit logs in.
    ImgValidate = new QLabel(form);
    ImgValidate->setObjectName("ImgValidate");
    ImgValidate->installEventFilter(this);
    edtVal = new QLineEdit(form);
    edtVal->setObjectName("edtVal");
    edtVal->setMaxLength(static_cast<int>(kValidateCodeLength));
    grid->addWidget(ImgValidate, 2, 0);
    grid->addWidget(edtVal, 2, 1);
    ImgValidate->hide();
    edtVal->hide();
    v->addWidget(form);

    auto* checks = new QHBoxLayout;
    checks->setContentsMargins(18, 2, 12, 2);
    checks->setSpacing(8);
    chkBoxHide = new QCheckBox("隐身登录", panel);
    chkBoxHide->setObjectName("chkBoxHide");
    chkBoxSavePWD = new QCheckBox("记住密码", panel);
    chkBoxSavePWD->setObjectName("chkBoxSavePWD");
    chkBoxAutoLogin = new QCheckBox("自动登录", panel);
    chkBoxAutoLogin->setObjectName("chkBoxAutoLogin");
    checks->addWidget(chkBoxHide);
    checks->addWidget(chkBoxSavePWD);
    checks->addWidget(chkBoxAutoLogin);
    checks->addStretch();
    v->addLayout(checks);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(18, 14, 12, 6);
    btnLogin = new QPushButton("登      录", panel);
    btnLogin->setObjectName("btnLogin");
    btnLogin->setMinimumHeight(30);
    btnLogin->setDefault(true);
    buttonRow->addWidget(btnLogin);
    v->addLayout(buttonRow);

    auto* configRow = new QHBoxLayout;
    configRow->setContentsMargins(18, 2, 12, 2);
    lblConfig = LinkButton("设  置 >>", "lblConfig", panel);
    configRow->addStretch();
    configRow->addWidget(lblConfig);
    v->addLayout(configRow);

    PanelServerTest = BuildServerTestPanel();
    v->addWidget(PanelServerTest);
    v->addStretch(1);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmChatIM::btnLoginClick);
    connect(lblConfig, &QPushButton::clicked, this, &TfrmChatIM::lblConfigClick);
    connect(lblRegister, &QPushButton::clicked, this, &TfrmChatIM::lblRegisterClick);
    connect(lblGetPassword, &QPushButton::clicked, this, &TfrmChatIM::lblGetPasswordClick);
    connect(cmbBoxID, &QComboBox::currentTextChanged, this, &TfrmChatIM::cmbBoxIDChange);
    connect(chkBoxAutoLogin, &QCheckBox::clicked, this, &TfrmChatIM::chkBoxAutoLoginClick);
    // The combo box hands its keys to its edit itself, so its keys are watched here.
    cmbBoxID->installEventFilter(this);
    edtPWD->installEventFilter(this);
    edtVal->installEventFilter(this);
    return panel;
}

QWidget* TfrmChatIM::BuildServerTestPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName("PanelServerTest");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setStyleSheet(
        "QFrame#PanelServerTest { border: 1px solid #c2d8f0; "
        "background-color: #eef5fd; margin: 0 12px; }");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(24, 8, 24, 8);
    grid->setVerticalSpacing(6);
    cmbBoxServer = new QComboBox(panel);
    cmbBoxServer->setObjectName("cmbBoxServer");
    edtPort = new QLineEdit(panel);
    edtPort->setObjectName("edtPort");
    edtPort->setMaxLength(5);
    btnServerTest = new QPushButton("测试连接", panel);
    btnServerTest->setObjectName("btnServerTest");
    grid->addWidget(new QLabel("服务器:", panel), 0, 0);
    grid->addWidget(cmbBoxServer, 0, 1, 1, 2);
    grid->addWidget(new QLabel("端口:", panel), 1, 0);
    grid->addWidget(edtPort, 1, 1);
    grid->addWidget(btnServerTest, 1, 2);
    grid->setColumnStretch(1, 1);
    panel->setFixedHeight(kServerTestClosed);
    connect(btnServerTest, &QPushButton::clicked, this, &TfrmChatIM::btnServerTestClick);
    return panel;
}

QWidget* TfrmChatIM::BuildLoggingInPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelLogining");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 24);
    v->setSpacing(0);
    Image2 = new QLabel(panel);
    Image2->setObjectName("Image2");
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setFixedHeight(110);
    v->addWidget(Image2);
    v->addSpacing(70);
    Image3 = new QLabel(panel);
    Image3->setObjectName("Image3");
    Image3->setAlignment(Qt::AlignCenter);
    Image3->setFixedHeight(56);
    v->addWidget(Image3);
    v->addSpacing(70);
    auto* row = new QHBoxLayout;
    btnCancelLogin = new QPushButton("取消登录", panel);
    btnCancelLogin->setObjectName("btnCancelLogin");
    btnCancelLogin->setMinimumSize(110, 30);
    row->addStretch();
    row->addWidget(btnCancelLogin);
    row->addStretch();
    v->addLayout(row);
    v->addStretch(1);
    connect(btnCancelLogin, &QPushButton::clicked, this, &TfrmChatIM::btnCancelLoginClick);
    return panel;
}

QWidget* TfrmChatIM::BuildOwnPanel() {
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
    h->addLayout(text, 1);
    connect(lbUserState, &QPushButton::clicked, this, &TfrmChatIM::PanelUserStateClick);
    return panel;
}

QWidget* TfrmChatIM::BuildLeftBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName("PanelLeftBar");
    bar->setFixedWidth(48);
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
    bsSkinNotebook1->addTab(tvFriend, "好友列表");
    bsSkinNotebook1->addTab(tvCrowd, "群落");
    bsSkinNotebook1->addTab(tvRoom, "聊天室");
    bsSkinNotebook1->addTab(tvFriend_Recently, "最近联系人");
    middle->addWidget(bsSkinNotebook1, 1);
    connect(bsSkinNotebook1, &QTabWidget::currentChanged, this, [this] {
        if (core_->UserCFG.SoundOpen) sound_->Enqueue(ProgramFile("Music/folder.wav"));
    });
    v->addLayout(middle, 1);

    imgGuangao = new QLabel(panel);
    imgGuangao->setObjectName("imgGuangao");
    imgGuangao->setAlignment(Qt::AlignCenter);
    imgGuangao->setToolTip("进入主页");
    imgGuangao->setCursor(Qt::PointingHandCursor);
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
    connect(btn1, &QPushButton::clicked, this, [this] { emit RunChatRoomRequested(true); });
    bottom->addStretch();
    v->addLayout(bottom);
    connect(btnMenu, &QPushButton::clicked, this, &TfrmChatIM::btnMenuClick);
    return panel;
}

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
    autoReplyGroup_ = new QActionGroup(this);
    autoReplyGroup_->setExclusive(true);
    RebuildStateMenu();

    pupmMenu = new QMenu(this);
    pupmMenu->setObjectName("pupmMenu");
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

void TfrmChatIM::BuildTray() {
    for (int i = 0; i < kTrayIconCount; ++i)
        trayIcons_[i] = QIcon(ProgramFile(QStringLiteral("Picture/Tray/%1.png").arg(i)));
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setContextMenu(pupmMenu);
    // The desktop reports the first click of a double click as a click of its own; a state menu
    // popped up at once would take the second click. So a click acts only once the double-click
    // time has passed without a second one.
    trayClickTimer_ = new QTimer(this);
    trayClickTimer_->setObjectName("trayClickTimer");
    trayClickTimer_->setSingleShot(true);
    trayClickTimer_->setInterval(QApplication::doubleClickInterval());
    connect(trayClickTimer_, &QTimer::timeout, this, &TfrmChatIM::TrayIconClick);
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) trayClickTimer_->start();
                if (reason != QSystemTrayIcon::DoubleClick) return;
                trayClickTimer_->stop();
                TrayIconDblClick();
            });
    ShowTrayIcon(kTrayOffline);
    if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon_->show();
}

void TfrmChatIM::ConnectTrees() {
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
    connect(tvRoom, &TRoomTreeView::EnterRoom, this, [this](std::uint32_t roomId) {
        TfrmResponseToRoom::EnterChatRoom(core_->OwnUser.UserID, roomId);
    });
}

// --- showing -----------------------------------------------------------------------------------

void TfrmChatIM::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    FormShow();
}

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
        const QSignalBlocker block(cmbBoxID);
        cmbBoxID->clear();
        for (const std::string& id : core_->LoginIds) cmbBoxID->addItem(Q(id));
    }
    if (cmbBoxID->count() > 0) {
        cmbBoxID->setCurrentIndex(0);
        cmbBoxIDChange(cmbBoxID->currentText());
        cmbBoxID->lineEdit()->end(false);
    }
    FillServerList();
    chkBoxAutoLogin->setChecked(core_->ChatCFG.AutoLogin);
    chkBoxAutoLoginClick(chkBoxAutoLogin->isChecked());
    cmbBoxID->setFocus();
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
        if (!hover.isNull()) icon.addPixmap(hover, QIcon::Active);
        bar.button->setIcon(icon);
        bar.button->setText(bar.caption);
        bar.button->setToolTip(bar.caption);
    }
}

void TfrmChatIM::FillServerList() {
    cmbBoxServer->clear();
    listServer.clear();
    int i = 0;
    for (const std::string& address : core_->ServerList) {
        cmbBoxServer->addItem(QString::number(++i) + "号服务器");
        listServer.append(Q(address));
    }
    if (cmbBoxServer->count() > 0) cmbBoxServer->setCurrentIndex(0);
}

void TfrmChatIM::TryAutoLogin() {
    if (!core_->ChatCFG.AutoLogin) return;
    if (!core_->TryAutoLogin()) {
        chkBoxAutoLogin->setChecked(false);
        chkBoxAutoLoginClick(false);
        return;
    }
    const QSignalBlocker block(edtPWD);
    edtPWD->setText(kPasswordStandIn);
    passwordFromSaved_ = true;
    chkBoxSavePWD->setChecked(true);
    chkBoxHide->setChecked(core_->UserCFG.HideLogin);
}

void TfrmChatIM::ShowLoginState(int state) {
    switch (state) {
        case TLoginExchange::kLoginPanel:
            PanelLogining->hide();
            PanelChat->hide();
            PanelLogin->show();
            if (loginMovie_) loginMovie_->stop();
            break;
        case TLoginExchange::kLoggingIn:
            Image2->setPixmap(Image1->pixmap());
            if (!loginMovie_) {
                loginMovie_ = new QMovie(ProgramFile("Picture/login.gif"), QByteArray(), this);
                Image3->setMovie(loginMovie_);
            }
            loginMovie_->start();
            PanelLogin->hide();
            PanelChat->hide();
            PanelLogining->show();
            break;
        case TLoginExchange::kLoggedIn:
            PanelLogin->hide();
            PanelLogining->hide();
            PanelChat->show();
            if (loginMovie_) loginMovie_->stop();
            // The rest of the logged-in set-up runs first; then what it loaded is shown.
            QTimer::singleShot(0, this, &TfrmChatIM::AfterLogin);
            break;
        default:
            break;
    }
}

void TfrmChatIM::AfterLogin() {
    if (!LoggedIn()) return;
    auto& core = *core_;
    tvFriend_Recently->Rebuild();
    tvRoom->Rebuild();
    // The login flags and the password are kept as the boxes said when the login started.
    core.UserCFG.UserID = core.OwnUser.UserID;
    core.UserCFG.SaveLogin();
    SaveOwnPasswordAsync(
        secrets_, core.OwnUser.UserID, core.OwnUser.UserPwd, core.UserCFG.SavePWD,
        [self = QPointer<TfrmChatIM>(this), asked = core.UserCFG.SavePWD](bool ok) {
            if (ok || !asked || !self) return;
            DebugMsg("TfrmChatIM: the keyring kept no password");
            self->ShowBox(kPasswordNotSaved);
        });
}

// --- the login panel -----------------------------------------------------------------------------

void TfrmChatIM::btnLoginClick() {
    auto& core = *core_;
    const QString idText = cmbBoxID->currentText().trimmed();
    const bool passwordIsSaved = core.UserCFG.SavePWD && passwordFromSaved_;
    const auto result = core.Login.StartAttempt(S(idText), S(edtPWD->text()), passwordIsSaved,
                                                chkBoxHide->isChecked());
    if (result == TLoginExchange::StartResult::IdNotNumber) {
        cmbBoxID->setEditText(QString());
        edtPWD->clear();
        passwordFromSaved_ = false;
        cmbBoxID->setFocus();
        return;
    }
    if (result != TLoginExchange::StartResult::Started) return;
    core.ChatCFG.AutoLogin = chkBoxAutoLogin->isChecked();
    core.UserCFG.UserID = core.OwnUser.UserID;
    core.UserCFG.SavePWD = chkBoxSavePWD->isChecked();
    core.UserCFG.HideLogin = chkBoxHide->isChecked();
}

void TfrmChatIM::btnCancelLoginClick() {
    core_->Login.Cancel();
    cmbBoxID->setFocus();
}

void TfrmChatIM::btnServerTestClick() {
    const int index = cmbBoxServer->currentIndex();
    if (index < 0 || index >= listServer.size()) return;
    bool ok = false;
    const uint port = edtPort->text().trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return;
    core_->Login.SendServerTest(S(listServer.at(index)), static_cast<std::uint16_t>(port));
}

void TfrmChatIM::lblConfigClick() {
    const bool open = PanelServerTest->height() <= kServerTestClosed;
    PanelServerTest->setFixedHeight(open ? kServerTestOpen : kServerTestClosed);
}

void TfrmChatIM::lblRegisterClick() { ResisterExecute(); }

void TfrmChatIM::lblGetPasswordClick() {
    const QUrl url(Q(core_->ChatCFG.upPassWord));
    if (IsHttpUrl(url)) QDesktopServices::openUrl(url);
}

void TfrmChatIM::cmbBoxIDChange(const QString& text) {
    const auto id = ParseId(text);
    if (!id) return;
    auto& core = *core_;
    core.OwnUser.UserID = *id;
    core.UserCFG.UserID = *id;
    core.UserCFG.LoadLogin();
    chkBoxSavePWD->setChecked(core.UserCFG.SavePWD);
    chkBoxHide->setChecked(core.UserCFG.HideLogin);
    const QSignalBlocker block(edtPWD);
    // The stand-in of another id's saved password must not go out as a typed one.
    if (passwordFromSaved_) edtPWD->clear();
    passwordFromSaved_ = false;
    ++passwordReads_;  // nor may a keyring answer about that id come in now
    if (!core.UserCFG.SavePWD) return;
    // The keyring may stand at its unlock prompt for a while: its answer counts only while the
    // id is still the one asked about and no password was typed meanwhile.
    const std::uint64_t asked = passwordReads_;
    LoadSavedPasswordAsync(
        secrets_, *id, [self = QPointer<TfrmChatIM>(this), asked](std::optional<std::string> pwd) {
            if (self && asked == self->passwordReads_) self->SavedPasswordRead(pwd);
        });
}

void TfrmChatIM::SavedPasswordRead(const std::optional<std::string>& password) {
    auto& core = *core_;
    const QSignalBlocker block(edtPWD);
    if (password) {
        core.OwnUser.UserPwd = *password;
        edtPWD->setText(kPasswordStandIn);
        passwordFromSaved_ = true;
        return;
    }
    chkBoxSavePWD->setChecked(false);
    edtPWD->clear();
    passwordFromSaved_ = false;
    core.UserCFG.SavePWD = false;
}

void TfrmChatIM::chkBoxAutoLoginClick(bool checked) {
    if (checked) chkBoxSavePWD->setChecked(true);
    chkBoxSavePWD->setEnabled(!checked);
}

void TfrmChatIM::ImgValidateClick() { DrawValidateCode(); }

void TfrmChatIM::DrawValidateCode() {
    const ValidatePicture picture = MakeValidateCode();
    validateCode_ = picture.Code;
    QPixmap pixmap(64, 22);
    const auto bg = ValidatePicture::kBackground;
    pixmap.fill(QColor(bg.Red, bg.Green, bg.Blue));
    QPainter painter(&pixmap);
    int pen = ValidatePicture::kStartX;
    for (const ValidateGlyph& glyph : picture.Glyphs) {
        QFont font(Q(std::string(ValidatePicture::kFontName)));
        font.setPointSize(glyph.FontSize);
        font.setBold(glyph.Bold);
        painter.setFont(font);
        painter.setPen(QColor(glyph.Colour.Red, glyph.Colour.Green, glyph.Colour.Blue));
        const QString symbol(QChar::fromLatin1(glyph.Symbol));
        const int x = pen + glyph.OffsetX;
        painter.drawText(x, glyph.Y + QFontMetrics(font).ascent(), symbol);
        pen = x + QFontMetrics(font).horizontalAdvance(symbol);
    }
    painter.end();
    ImgValidate->setPixmap(pixmap);
}

// A key typed into the password box replaces the saved password.
void TfrmChatIM::KeyInPassword() {
    ++passwordReads_;  // a keyring answer still to come is too late now
    chkBoxSavePWD->setChecked(false);
    core_->UserCFG.SavePWD = false;
    if (passwordFromSaved_) edtPWD->clear();
    passwordFromSaved_ = false;
}

bool TfrmChatIM::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ImgValidate) ImgValidateClick();
        if (watched == ImgHead) SettingExecute();
        if (watched == imgGuangao) FriendIndexExecute();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == cmbBoxID) {
        if (IsEnter(key)) {
            if (!core_->UserCFG.SavePWD) {
                edtPWD->setFocus();
            } else if (edtVal->isVisible()) {
                edtVal->setFocus();
            } else {
                btnLoginClick();
            }
            return true;
        }
        // Only digits go into the id; keys that move or edit pass.
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        return typed && !(text.at(0) >= '0' && text.at(0) <= '9');
    }
    if (watched == edtPWD) {
        if (IsEnter(key)) {
            if (edtVal->isVisible()) {
                edtVal->setFocus();
            } else {
                btnLoginClick();
            }
            return true;
        }
        if (EditsText(key)) KeyInPassword();
        return false;
    }
    if (watched == edtVal && IsEnter(key)) {
        btnLoginClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- messages to the user ------------------------------------------------------------------------

void TfrmChatIM::ShowBox(const QString& text) { TfrmShowMessage::ShowMessageBox(text, false); }

void TfrmChatIM::ShowMessageBox(const std::string& text) { ShowBox(Q(text)); }

void TfrmChatIM::LoginRefused(const std::string& text) {
    DrawValidateCode();
    ShowBox(Q(text));
}

// --- tray ----------------------------------------------------------------------------------------

bool TfrmChatIM::TrayCycling() const { return cycleTimer_->isActive(); }
bool TfrmChatIM::TipTimerActive() const { return TipTimer->isActive(); }

void TfrmChatIM::ShowTrayIcon(int index) {
    if (index < 0 || index >= kTrayIconCount) return;
    trayIndex_ = index;
    trayIcon_->setIcon(trayIcons_[index]);
}

void TfrmChatIM::SetTrayIcon(int index, bool cycling) {
    ShowTrayIcon(index);
    if (cycling) {
        if (!cycleTimer_->isActive()) cycleTimer_->start();
    } else {
        cycleTimer_->stop();
    }
}

void TfrmChatIM::CycleTrayIcon() { ShowTrayIcon((trayIndex_ + 1) % kTrayIconCount); }

void TfrmChatIM::SetTrayHint(const std::string& hint) {
    trayHint_ = Q(hint);
    trayIcon_->setToolTip(trayHint_);
}

void TfrmChatIM::TrayIconClick() {
    if (core_->Login.LoginState() != TLoginExchange::kLoggedIn) return;
    ShowMainWindow();
    pupmStatus->popup(QCursor::pos());
}

void TfrmChatIM::TrayIconDblClick() {
    if (core_->PendingSenders.Empty()) {
        ShowMainWindow();
        return;
    }
    OpenOldestUnread();
}

void TfrmChatIM::TipTimerTimer() {
    const TTrayTick tick = core_->Requests().TipTick(tipPhase_ == 0);
    // The friend tree advances the blink phases of the pending friends (the others rest); the
    // recent-contact tree shows the same phases.
    tvFriend->Blink();
    tvFriend_Recently->Blink();
    if (!tick.Pending) {
        TipTimer->stop();
        tipPhase_ = 0;
        if (core_->Login.LoginState() == TLoginExchange::kLoggedIn) {
            RefreshOwnPanel();
        } else {
            ShowTrayIcon(tick.Icon);
        }
        return;
    }
    tipPhase_ ^= 1;
    ShowTrayIcon(tick.Icon);
}

void TfrmChatIM::OpenOldestUnread() {
    const std::uint32_t id = core_->Requests().OldestUnread();
    if (id == 0) return;
    // The conversation window takes the id off the list once it has loaded the messages.
    if (id == TPendingSenders::kSystemSender) {
        ShowSystemMessages();
    } else {
        ShowChatRequest(id, core_->Requests().OpenChat(id));
    }
}

void TfrmChatIM::ShowSystemMessages() {
    ChatMsgList messages;
    try {
        if (core_->History.IsOpen())
            messages = core_->History.GetChatMessages(TPendingSenders::kSystemSender, false);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("system messages: ") + e.Detail());
    }
    core_->PendingSenders.Remove(TPendingSenders::kSystemSender);
    QStringList lines;
    for (const ChatMsgLine& line : messages) lines.append(Q(line.Content));
    if (!lines.isEmpty()) TfrmMsgPopup::ShowMsgPopup(lines.join('\n'), this);
}

// --- the own panel and the menus -----------------------------------------------------------------

QPixmap TfrmChatIM::HeadPicture() const {
    const TUserRecord& own = core_->OwnUser;
    QImage head(ProgramFile(QStringLiteral("Picture/Head/%1.png").arg(own.HeadID)));
    if (head.isNull()) head = QImage(ProgramFile("Picture/Head/0.png"));
    if (head.isNull()) return {};
    head = head.convertToFormat(QImage::Format_ARGB32);
    if (own.Status == kStatusOffline) {
        GreyBitmap(std::span(reinterpret_cast<std::uint32_t*>(head.bits()),
                             static_cast<std::size_t>(head.sizeInBytes() / 4)));
    }
    const int mask = own.Status == kStatusAway ? 0 : own.Status == kStatusHidden ? 1 : -1;
    if (mask >= 0) {
        QPainter painter(&head);
        painter.drawImage(
            24, 30, QImage(ProgramFile(QStringLiteral("Picture/State/mask%1.png").arg(mask))));
    }
    return QPixmap::fromImage(head);
}

void TfrmChatIM::RefreshOwnPanel() {
    const TUserRecord& own = core_->OwnUser;
    const QString id = QString::number(own.UserID);
    const QString nick = Q(own.NickName);
    lbUserID->setText(id);
    lbUserID->setToolTip(nick);
    lbNickName->setText(nick);
    setWindowTitle(QString(kStartCaption) + nick);
    SetTrayHint(core_->ChatCFG.SiteName + ": " + own.NickName + "(" + S(id) + ")");
    ImgHead->setPixmap(HeadPicture());
    static const char* const kStateText[] = {"(在线)", "(离开)", "(隐身)", "(离线)"};
    const int icon = StateTrayIcon(own.Status);
    if (icon < 0) return;
    lbUserState->setText(kStateText[icon]);
    ShowTrayIcon(icon);
}

void TfrmChatIM::RebuildStateMenu() {
    auto& cfg = core_->ChatCFG;
    // The configured texts, then the user's own.
    if (cfg.StateMessages.size() > static_cast<std::size_t>(TkalChatCFG::kBuiltInStateMessages))
        cfg.StateMessages.resize(TkalChatCFG::kBuiltInStateMessages);
    for (const std::string& text : core_->UserCFG.StateMessages) cfg.StateMessages.push_back(text);

    for (QAction* a : autoReplyGroup_->actions()) {
        autoReplyGroup_->removeAction(a);
        delete a;
    }
    MILeave->clear();
    const auto add = [this](const QString& text, int tag) {
        QAction* a = MILeave->addAction(text);
        a->setCheckable(true);
        a->setData(tag);
        a->setChecked(core_->ChatCFG.AutoReplyIndex == tag);
        autoReplyGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { AutoReplyItemClick(tag); });
    };
    for (std::size_t i = 0; i < cfg.StateMessages.size(); ++i) {
        // An empty text would be an item without a caption and a reply without words.
        if (cfg.StateMessages[i].empty()) continue;
        add(Q(cfg.StateMessages[i]), static_cast<int>(i));
    }
    add("不自动回复", -1);
}

void TfrmChatIM::PanelUserStateClick() {
    pupmStatus->popup(ImgHead->mapToGlobal(ImgHead->rect().bottomRight()));
}

void TfrmChatIM::btnMenuClick() {
    pupmMenu->popup(btnMenu->mapToGlobal(btnMenu->rect().bottomLeft()));
}

void TfrmChatIM::StartLogin(std::uint8_t loginStatus) {
    auto& login = core_->Login;
    if (login.AttemptRunning() || login.LoginState() != TLoginExchange::kLoggedIn) return;
    core_->LoginFromStateMenu(loginStatus);
    SetTrayIcon(trayIndex_, true);
}

void TfrmChatIM::ActionChangeStateExecute(int state) {
    const auto status = static_cast<std::uint8_t>(state);
    if (!LoggedIn()) {
        StartLogin(status);
        return;
    }
    core_->Sender.SendCmdState(status);
    if (status == kStatusAway) core_->Sender.BeginAwayPeriod();
}

void TfrmChatIM::AutoReplyItemClick(int index) {
    if (LoggedIn() && core_->OwnUser.Status != kStatusAway) {
        core_->Sender.SendCmdState(kStatusAway);
        core_->Sender.BeginAwayPeriod();
    }
    core_->ChatCFG.AutoReplyIndex = index;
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

void TfrmChatIM::AVSetExecute() {
    const QString wizard = ProgramFile("Calibra");
    if (QFileInfo(wizard).isExecutable()) QProcess::startDetached(wizard, {});
}

void TfrmChatIM::HistoryChatExecute() { emit HistoryRequested(); }
void TfrmChatIM::FinderExecute() { emit FindUserRequested(); }

void TfrmChatIM::ResisterExecute() { TfrmUserRegister::ShowUserRegister(Q(core_->ChatCFG.Regist)); }

void TfrmChatIM::ChangeUserExecute() {
    core_->OfflineAction();
    core_->Login.Abandon();
    // Nobody is logged in: the window is the one before a login again.
    setWindowTitle(kStartCaption);
    UpdateEndpointKey(kStartCaption);
    SetTrayHint(core_->ChatCFG.SiteName);
    edtVal->clear();
    DrawValidateCode();
    chkBoxAutoLogin->setChecked(false);
    chkBoxAutoLoginClick(false);
    chkBoxSavePWD->setChecked(false);
    cmbBoxID->setFocus();
}

void TfrmChatIM::FriendIndexExecute() {
    const QUrl url(Q(core_->ChatCFG.AdLink));
    if (IsHttpUrl(url)) QDesktopServices::openUrl(url);
}

void TfrmChatIM::CancelExecute() { close(); }
void TfrmChatIM::btnRoomClick() { emit RunChatRoomRequested(false); }
void TfrmChatIM::btnGameClick() { emit GameLobbyRequested(); }

void TfrmChatIM::OnHotKey(int id) {
    if (id == kMsgHotKeyId) TrayIconDblClick();
    if (id == kScrHotKeyId) emit ScreenShotRequested();
}

// --- the engine's other calls ------------------------------------------------------------------

void TfrmChatIM::SetCaption(const std::string& caption) {
    setWindowTitle(Q(caption));
    UpdateEndpointKey(Q(caption));
}

// The chat-room program finds this window by its class and the own id; the window keeps that
// key while its caption shows the nickname.
void TfrmChatIM::UpdateEndpointKey(const QString& key) {
    WindowRegistry::Instance().SetKey(this, key);
    if (endpoint_->IsListening()) {
        if (!endpoint_->Rekey(key)) DebugMsg("TfrmChatIM: the local endpoint kept its key");
        return;
    }
    if (!listen_) return;
    // Another window held the old key: try the new one.
    auto* fresh = new LocalEndpoint(kWindowClass, key, this);
    if (!fresh->Listen()) {
        delete fresh;
        return;
    }
    delete endpoint_;
    endpoint_ = fresh;
    connect(endpoint_, &LocalEndpoint::MessageReceived, this, &TfrmChatIM::HandleLocalMessage);
}

void TfrmChatIM::RebuildGroupNodes() { tvFriend->RebuildGroups(); }

void TfrmChatIM::RebuildFriendNodes() {
    tvFriend->RebuildFriends();
    tvFriend_Recently->Rebuild();
}

void TfrmChatIM::RebuildCrowdNodes() { tvCrowd->Rebuild(); }

void TfrmChatIM::ShowMainWindow() {
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TfrmChatIM::RunChatRoom() { emit RunChatRoomRequested(false); }

void TfrmChatIM::StartAVSend() { ++avSendUsers_; }

void TfrmChatIM::StopAVSend() {
    // A stop without its start has nothing to give back.
    if (avSendUsers_ <= 0) return;
    if (--avSendUsers_ > 0) return;
    core_->Sender.SendCmdReleaseAVServer();
    core_->Sender.ClearAVRelay();
}

void TfrmChatIM::OnlineCountChanged(std::uint32_t count) { emit OnlineUsersChanged(count); }

void TfrmChatIM::UpdateFriendNode(std::uint32_t userId) {
    tvFriend->FriendStatusChanged(userId);
    // The recent contacts show the same heads.
    tvFriend_Recently->viewport()->update();
}

void TfrmChatIM::RebuildRoomNodes() { tvRoom->Rebuild(); }

void TfrmChatIM::EnableTipTimer() {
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
        if (TfrmChatSingle* form = FindChatSingleForm(userId)) form->ShowFriendInfo();
    });
}

void TfrmChatIM::ShowUserInfo(std::uint32_t userId) {
    const std::optional<TUserRecord> record = core_->UserStore.FindUser(userId);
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
    if (!form) return;
    form->TipText = Q(tip);
    form->ShowTip();
}

// --- window messages of other programs -----------------------------------------------------------

void TfrmChatIM::HandleLocalMessage(const LocalMessage& msg) {
    switch (msg.message) {
        case WM_COPYDATA:
            // wParam: the sending window; lParam: the copy-data tag (the user id); the bytes:
            // the nickname, zero-terminated.
            CopyData(static_cast<std::uint32_t>(msg.lParam), msg.bytes);
            break;
        case WM_WEB_CHAT:
            WebChat(static_cast<std::uint32_t>(msg.wParam), msg.lParam != 0);
            break;
        case WM_CHAT_WITH_USER:
            ChatWithUser(static_cast<std::uint32_t>(msg.wParam));
            break;
        case WM_RESTORE:
            ShowMainWindow();
            break;
        case WM_IM_ROOM_BOOKMARKED:
            RoomBookmarked(msg.wParam);
            break;
        default:
            // The engine's own messages never come from outside; anything else means nothing.
            DebugMsg("TfrmChatIM: message " + std::to_string(msg.message) + " ignored");
            break;
    }
}

void TfrmChatIM::WebChat(std::uint32_t userId, bool online) {
    ShowChatRequest(userId, core_->Requests().WebChat(userId, online));
}

void TfrmChatIM::ChatWithUser(std::uint32_t userId) {
    ShowChatRequest(userId, core_->Requests().ChatWithUser(userId));
}

void TfrmChatIM::CopyData(std::uint32_t userId, const QByteArray& nicknameBytes) {
    ShowChatRequest(userId,
                    core_->Requests().CopyData(
                        userId, std::string_view(nicknameBytes.constData(),
                                                 static_cast<std::size_t>(nicknameBytes.size()))));
}

void TfrmChatIM::ShowChatRequest(std::uint32_t userId, const TChatRequestAnswer& answer) {
    using Action = TChatRequestAnswer::Action;
    switch (answer.What) {
        case Action::Refuse:
            ShowBox(Q(answer.Text));
            break;
        case Action::OpenChat:
            emit OpenChatRequested(userId);
            break;
        case Action::OpenTempChat:
            emit OpenTempChatRequested(userId);
            break;
        case Action::VideoChat:
            emit OpenChatRequested(userId);
            emit VideoChatRequested(userId);
            break;
        case Action::FriendRequest:
            emit SendValidateRequested(userId, Q(answer.Text));
            break;
        case Action::Nothing:
            break;
    }
}

void TfrmChatIM::RoomBookmarked(std::uint64_t roomId) {
    ShowBox("收藏房间: " + QString::number(roomId) + " 成功!");
}

void TfrmChatIM::PostCoinBalance(std::int32_t balance) {
    const QString title = "社区号码[" + QString::number(core_->OwnUser.UserID) + "]";
    if (!LocalEndpoint::Exists("TfrmChatHall", title)) return;
    LocalMessage msg;
    msg.message = WM_COIN_BALANCE;
    msg.wParam = static_cast<quint64>(static_cast<std::uint32_t>(balance));
    LocalEndpoint::Send("TfrmChatHall", title, msg);
}

// --- minimising and closing ----------------------------------------------------------------------

void TfrmChatIM::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Minimising puts the window into the tray, where there is one.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    QTimer::singleShot(0, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    });
}

void TfrmChatIM::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (transfers_.Count() >= 1) {
        ShowBox("你有一个文件传送任务尚未结束");
        event->ignore();
        return;
    }
    if (remoteDesktops_.Count() >= 1) {
        ShowBox("你有一个远程协助任务尚未结束");
        event->ignore();
        return;
    }
    for (QWidget* w : WindowRegistry::Instance().FindAll("kal::TfrmChatMulti")) w->close();
    DebugMsg("程序被CLOSE");
    auto& core = *core_;
    if (LoggedIn()) {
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
    closed_ = true;
    event->accept();
    emit Closing();
}

}  // namespace kal
