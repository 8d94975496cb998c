/*
 * Runs the chat window for one friend: transcript and editor on the left, and on the right a stack
 * with the friend's details, the video area or the history. The constructor builds the widgets,
 * and InitChat must then tie the window to a friend before it is shown. Text goes from the editor
 * to the transcript and through SendChatMessage to the core. Clicked transcript links are parsed
 * into a kind and a key and handed to the file, desktop, screenshot or video code. Closing is
 * refused while a transfer or desktop session is open.
 */
#include "messenger/chat/frmChatSingle.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/frmChatSingleAV.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/History.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/TransmitFileManage.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SaveFileDialog.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

constexpr int kTopHeight = 50;
// The tool buttons are placed at x = 1, 51, 101 and so on, one button width apart, so a change
// here needs new positions in BuildTop.
constexpr int kToolButtonWidth = 50;
constexpr int kToolButtonHeight = 35;
constexpr int kAdWidth = 210;
constexpr int kFriendInfoHeight = 24;
constexpr int kPanelHeight = 104;
constexpr int kButtonsHeight = 27;
constexpr int kSpackWidth = 8;
constexpr int kMeHeight = 130;
// The height of the strip with the fold button, and also the height pnlMe shrinks to in ToggleMe,
// so the button stays reachable when folded.
constexpr int kMeStripHeight = 14;
constexpr int kMinSplitHeight = 50;
const QColor kFormText(13, 93, 179);

QLabel* Picture(const char* name, QWidget* parent, QSize size = {}) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // A default QSize is invalid, so a picture without a given size is left to the layout.
    if (size.isValid()) l->setFixedSize(size);
    l->setScaledContents(false);
    return l;
}

// A label that takes what other users wrote: never markup.
QLabel* ValueLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // A QLabel's default format guesses whether its text is rich text, so a nickname with tags in
    // it would otherwise be rendered.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The link table: prefix, how many characters it has, what it asks for.
struct LinkPrefix {
    const char* prefix;
    TChatLinkKind kind;
};
// ParseLink takes the first entry that matches. No prefix here begins another, so their order is
// free; a new entry that begins an existing one would have to stand after it.
constexpr LinkPrefix kLinkPrefixes[] = {
    {"TFCancel", TChatLinkKind::FileCancel},    {"TFileSav", TChatLinkKind::SaveScreenshot},
    {"TFAccept", TChatLinkKind::FileAccept},    {"TFdecline", TChatLinkKind::FileDecline},
    {"TFStop", TChatLinkKind::FileStop},        {"File://", TChatLinkKind::OpenFile},
    {"AHCancel", TChatLinkKind::AudioCard},     {"AHdecline", TChatLinkKind::AudioCard},
    {"AHAccept", TChatLinkKind::AudioCard},     {"AHStop", TChatLinkKind::AudioCard},
    {"VHCancel", TChatLinkKind::VideoCancel},   {"VHdecline", TChatLinkKind::VideoDecline},
    {"VHAccept", TChatLinkKind::VideoAccept},   {"VHStop", TChatLinkKind::VideoStop},
    {"RHCancel", TChatLinkKind::DesktopCancel}, {"RHdecline", TChatLinkKind::DesktopDecline},
    {"RHAccept", TChatLinkKind::DesktopAccept}, {"RHStop", TChatLinkKind::DesktopStop},
};

// Id128 gives 32 hex digits without braces or dashes. There is no underscore among them, so
// LinkKey gets the key back whole.
QString NewLinkKey() { return QUuid::createUuid().toString(QUuid::Id128); }

}  // namespace

TfrmChatSingle::TfrmChatSingle(TChatHost& host, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host) {
    setObjectName("frmChatSingle");
    // An accepted close also frees the window, so nobody may use a pointer to it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, kFormText);
    setPalette(p);
    // The order counts: BuildMenus hangs its menus on the tool buttons made here, and the video
    // part is given pnlAV, which is made here too.
    BuildUi();
    BuildMenus();
    av_ = std::make_unique<TChatSingleAV>(*this, host_, pnlAV);
    // These three members are the window's ways out to the video part, the file opener and the
    // browser. The transcript's link code checks that they are set before it calls them.
    OnVideoLink = [this](TChatLinkKind kind) { av_->VideoLink(kind); };
    OpenFile = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    OpenUrl = [](const QUrl& url) { return HtmlView::OpenExternally(url); };
    resize(kWidthWithoutHistory, kClientHeight);
    PlaceOver(this, owner);
}

// Defined here, where the includes make the types behind av_ and history_ complete for deletion.
TfrmChatSingle::~TfrmChatSingle() = default;

// --- layout --------------------------------------------------------------------------------------

void TfrmChatSingle::BuildUi() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(BuildTop());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 0, 4, 4);
    body->setSpacing(0);
    // Only the left column has a stretch factor, so it takes the extra width when the window grows
    // or the right panel is hidden.
    body->addWidget(BuildLeft(), 1);
    pnlSpack = new QWidget(this);
    pnlSpack->setObjectName("pnlSpack");
    pnlSpack->setFixedWidth(kSpackWidth);
    auto* spackLayout = new QVBoxLayout(pnlSpack);
    spackLayout->setContentsMargins(0, 0, 0, 0);
    imgSpack = Button(QString(), "imgSpack", pnlSpack);
    imgSpack->setFlat(true);
    imgSpack->setFixedSize(kSpackWidth, 48);
    imgSpack->setStyleSheet(
        "QPushButton { border: none; border-radius: 2px; background: #c9dbf0; }"
        "QPushButton:hover { background: #9dbbe0; }");
    imgSpack->setCursor(Qt::PointingHandCursor);
    spackLayout->addStretch(1);
    spackLayout->addWidget(imgSpack);
    spackLayout->addStretch(1);
    body->addWidget(pnlSpack);
    // BuildRight connects imgSpack, so that button has to be created before this call.
    body->addWidget(BuildRight());
    outer->addLayout(body, 1);

    // InitChat starts this timer; it fires once and then loads the friend's unread messages.
    // closeEvent stops it.
    LoadMessageTimer = new QTimer(this);
    LoadMessageTimer->setObjectName("LoadMessageTimer");
    LoadMessageTimer->setSingleShot(true);
    LoadMessageTimer->setInterval(kLoadMessageDelayMs);
    connect(LoadMessageTimer, &QTimer::timeout, this, &TfrmChatSingle::LoadUnread);

    // Alt+S does nothing here; Alt+C closes.
    auto* send = new QAction("发送", this);
    send->setObjectName("Send");
    send->setShortcut(QKeySequence("Alt+S"));
    // A shortcut works only when its action belongs to a widget, so the action is added to the
    // window although no menu shows it.
    addAction(send);
    auto* closeMe = new QAction("关闭", this);
    closeMe->setObjectName("CloseMe");
    closeMe->setShortcut(QKeySequence("Alt+C"));
    // Goes through closeEvent like the close button, so an open transfer or desktop session can
    // still refuse it.
    connect(closeMe, &QAction::triggered, this, &QWidget::close);
    addAction(closeMe);
}

QWidget* TfrmChatSingle::BuildTop() {
    pnlTop = new QWidget(this);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setFixedHeight(kTopHeight);
    pnlTop->setAttribute(Qt::WA_StyledBackground);
    // Without the button pictures the strip still reads as a tool bar.
    pnlTop->setStyleSheet(
        "#pnlTop { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fd, "
        "stop:1 #dce8f6); border-bottom: 1px solid #b7cce6; }"
        "QToolButton { color: #0d5db3; border: 1px solid transparent; border-radius: 3px; }"
        "QToolButton:hover { background: #ffffff; border-color: #9dbbe0; }");
    const auto tool = [this](const char* name, const char* text, int x) {
        auto* b = new QToolButton(pnlTop);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(text));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // A tool bar: clicks only, so that neither the window's first focus nor a typed blank
        // lands on a menu button.
        b->setFocusPolicy(Qt::NoFocus);
        // The buttons are placed by hand and not by the layout. They end at 11 + 35 = 46, inside
        // the strip's 50 pixels.
        b->setGeometry(x, 11, kToolButtonWidth, kToolButtonHeight);
        return b;
    };
    xbtnVideo = tool("xbtnVideo", "视频", 1);
    xbtnAudio = tool("xbtnAudio", "语音", 51);
    xbtnFile = tool("xbtnFile", "文件", 101);
    xbtnConst = tool("xbtnConst", "桌面", 151);
    xbtnQuest = tool("xbtnQuest", "邀请", 201);
    xbtnBoke = tool("xbtnBoke", "博客", 251);
    // The advertisement area keeps to the strip's right edge; the buttons stay above it, so
    // that no part of a button's face is covered however narrow the window gets.
    pnlAD = new QWidget(pnlTop);
    pnlAD->setObjectName("pnlAD");
    pnlAD->setFixedWidth(kAdWidth);
    imgAD = Picture("imgAD", pnlAD);
    imgAD->setCursor(Qt::PointingHandCursor);
    // The layout holds only the stretch and the advertisement area, which pushes that area to the
    // right edge.
    auto* strip = new QHBoxLayout(pnlTop);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch(1);
    strip->addWidget(pnlAD);
    // pnlAD was created after the buttons and would lie over them. The buttons reach to x = 301
    // and the area is 210 wide, so the two overlap once the strip is narrower than 511.
    for (QToolButton* b : {xbtnVideo, xbtnAudio, xbtnFile, xbtnConst, xbtnQuest, xbtnBoke})
        b->raise();
    return pnlTop;
}

QWidget* TfrmChatSingle::BuildLeft() {
    pnlLeft = new QWidget(this);
    pnlLeft->setObjectName("pnlLeft");
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);

    pnlChat = new QWidget(pnlLeft);
    pnlChat->setObjectName("pnlChat");
    auto* chat = new QVBoxLayout(pnlChat);
    chat->setContentsMargins(0, 0, 0, 0);
    chat->setSpacing(0);
    panelFriendInfo = new QWidget(pnlChat);
    panelFriendInfo->setObjectName("panelFriendInfo");
    panelFriendInfo->setFixedHeight(kFriendInfoHeight);
    auto* info = new QHBoxLayout(panelFriendInfo);
    info->setContentsMargins(2, 2, 2, 2);
    imgSmallHead = Picture("imgSmallHead", panelFriendInfo, {20, 20});
    lbFriendInfo = Button(QString(), "lbFriendInfo", panelFriendInfo);
    lbFriendInfo->setFlat(true);
    lbFriendInfo->setCursor(Qt::PointingHandCursor);
    lbFriendInfo->setStyleSheet(
        "QPushButton { border: none; background: transparent; color: #0d5db3; text-align: left; "
        "padding: 0; } QPushButton:hover { text-decoration: underline; }");
    info->addWidget(imgSmallHead);
    info->addWidget(lbFriendInfo, 1);
    chat->addWidget(panelFriendInfo);

    // The call fills in kalWBView1 and ChatMngSingle, so neither may be used above this line.
    bsSkinSplitter1 = TranscriptSplitter(pnlChat, kalWBView1, ChatMngSingle);
    bsSkinSplitter1->setHandleWidth(5);
    // Both halves get a minimum height of 51, so that dragging the handle can't squeeze either
    // below it.
    kalWBView1->setMinimumHeight(kMinSplitHeight + 1);
    ChatMngSingle->setMinimumHeight(kMinSplitHeight + 1);
    // The editor starts at 104 pixels and the transcript gets the client height less the tool
    // strip and the editor; the splitter shares out any difference.
    bsSkinSplitter1->setSizes({kClientHeight - kTopHeight - kPanelHeight, kPanelHeight});
    chat->addWidget(bsSkinSplitter1, 1);
    left->addWidget(pnlChat, 1);

    pnlBtns = new QWidget(pnlLeft);
    pnlBtns->setObjectName("pnlBtns");
    pnlBtns->setFixedHeight(kButtonsHeight);
    auto* buttons = new QHBoxLayout(pnlBtns);
    buttons->setContentsMargins(0, 2, 0, 0);
    btnHistory = Button("聊天记录", "btnHistory", pnlBtns);
    btnClose = Button("关闭", "btnClose", pnlBtns);
    btnSend = Button("发送", "btnSend", pnlBtns);
    buttons->addWidget(btnHistory);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnSend);
    left->addWidget(pnlBtns);

    connect(btnHistory, &QPushButton::clicked, this, &TfrmChatSingle::btnHistoryClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnSend, &QPushButton::clicked, this, &TfrmChatSingle::btnSendClick);
    // The friend's id is read at the click and not now: no friend is set until InitChat.
    connect(lbFriendInfo, &QPushButton::clicked, this,
            [this] { host_.ShowUserInfo(friend_.UserID); });
    connect(kalWBView1, &TkalWBView::ActionLinkClicked, this,
            &TfrmChatSingle::kalWBView1BeforeNavigate2);
    return pnlLeft;
}

QWidget* TfrmChatSingle::BuildRight() {
    pnlRight = new QWidget(this);
    pnlRight->setObjectName("pnlRight");
    pnlRight->setFixedWidth(kRightWidth);
    auto* right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    // The info and history pages are created as children of this stack, so it must exist before
    // they are built.
    rightPages_ = new QStackedWidget(pnlRight);
    pnlInfo = BuildInfoPage();
    // Stays empty here. The constructor hands it to the video part, and ShowAVPage brings it to
    // the front.
    pnlAV = new QWidget(rightPages_);
    pnlAV->setObjectName("pnlAV");
    ChatHistoryPanel = BuildHistoryPage();
    rightPages_->addWidget(pnlInfo);
    rightPages_->addWidget(pnlAV);
    rightPages_->addWidget(ChatHistoryPanel);
    rightPages_->setCurrentWidget(pnlInfo);
    right->addWidget(rightPages_);
    // Needs imgSpack, which BuildUi creates before it calls this method.
    connect(imgSpack, &QPushButton::clicked, this, &TfrmChatSingle::ToggleRight);
    return pnlRight;
}

QWidget* TfrmChatSingle::BuildInfoPage() {
    auto* page = new QWidget(rightPages_);
    page->setObjectName("pnlInfo");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 0, 2, 0);
    v->setSpacing(2);
    Image1 = Picture("Image1", page);
    v->addWidget(Image1);
    imgHeadFriend = Picture("imgHeadFriend", page, {40, 40});
    v->addWidget(imgHeadFriend, 0, Qt::AlignHCenter);
    labBokeFriend = new QLabel("进入对方博客", page);
    labBokeFriend->setObjectName("labBokeFriend");
    labBokeFriend->hide();
    v->addWidget(labBokeFriend);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    lblName = ValueLabel("lblName", page);
    lblSex = ValueLabel("lblSex", page);
    lblAge = ValueLabel("lblAge", page);
    lblPhone = ValueLabel("lblPhone", page);
    lblEmail = ValueLabel("lblEmail", page);
    // The table's order is the order of the rows. The values stay empty until ShowFriendInfo fills
    // them.
    const std::pair<const char*, QLabel*> rows[] = {
        {"昵称:", lblName},  {"性别:", lblSex},    {"年龄:", lblAge},
        {"电话:", lblPhone}, {"Email:", lblEmail},
    };
    int row = 0;
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    v->addLayout(grid);
    v->addWidget(new QLabel("个人说明:", page));
    moText = new QPlainTextEdit(page);
    moText->setObjectName("moText");
    moText->setReadOnly(true);
    v->addWidget(moText, 1);

    pnlMe = new QWidget(page);
    pnlMe->setObjectName("pnlMe");
    // A fixed height rather than a minimum, because ToggleMe folds and unfolds this area by
    // changing it.
    pnlMe->setFixedHeight(kMeHeight);
    auto* me = new QVBoxLayout(pnlMe);
    me->setContentsMargins(0, 0, 0, 0);
    me->setSpacing(2);
    auto* strip = new QWidget(pnlMe);
    strip->setFixedHeight(kMeStripHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    Image4 = Picture("Image4", strip);
    imgSpack_Info = Button(QString(), "imgSpack_Info", strip);
    imgSpack_Info->setFlat(true);
    imgSpack_Info->setFixedSize(40, 10);
    imgSpack_Info->setStyleSheet(
        "QPushButton { border: none; border-radius: 2px; background: #c9dbf0; }"
        "QPushButton:hover { background: #9dbbe0; }");
    stripLayout->addWidget(Image4, 1);
    stripLayout->addWidget(imgSpack_Info);
    me->addWidget(strip);
    imgHeadMe = Picture("imgHeadMe", pnlMe, {40, 40});
    me->addWidget(imgHeadMe, 0, Qt::AlignHCenter);
    me->addStretch(1);
    v->addWidget(pnlMe);
    connect(imgSpack_Info, &QPushButton::clicked, this, &TfrmChatSingle::ToggleMe);
    return page;
}

// Builds an empty page with the label at 0/0. Its content and the state of the buttons come from
// btnHistoryClick, which loads the history at each opening.
QWidget* TfrmChatSingle::BuildHistoryPage() {
    auto* page = new QWidget(rightPages_);
    page->setObjectName("ChatHistoryPanel");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(new QLabel("聊天记录", page));
    wbChatHistory = new HtmlView(page);
    wbChatHistory->setObjectName("wbChatHistory");
    v->addWidget(wbChatHistory, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    btnFirst = Button("首页", "btnFirst", page);
    btnPrev = Button("上页", "btnPrev", page);
    btnNext = Button("下页", "btnNext", page);
    btnLast = Button("尾页", "btnLast", page);
    lblPage = new QLabel("第0/0页", page);
    lblPage->setObjectName("lblPage");
    for (QPushButton* b : {btnFirst, btnPrev, btnNext, btnLast}) {
        b->setMaximumWidth(40);
        row->addWidget(b);
    }
    row->addWidget(lblPage, 1);
    v->addLayout(row);
    connect(btnFirst, &QPushButton::clicked, this, &TfrmChatSingle::btnFirstClick);
    connect(btnPrev, &QPushButton::clicked, this, &TfrmChatSingle::btnPrevClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmChatSingle::btnNextClick);
    connect(btnLast, &QPushButton::clicked, this, &TfrmChatSingle::btnLastClick);
    return page;
}

void TfrmChatSingle::BuildMenus() {
    const auto menu = [this](QToolButton* button, const char* name) {
        auto* m = new QMenu(this);
        m->setObjectName(name);
        // Each menu drops down at its button's bottom-left corner.
        connect(button, &QToolButton::clicked, this,
                [button, m] { m->popup(button->mapToGlobal(QPoint(0, button->height()))); });
        return m;
    };
    // Adds one entry and runs slot when it is chosen. The lambdas passed in read friend_ and the
    // blog addresses at that moment, so they see values set after the menus were built.
    const auto item = [this](QMenu* m, const char* text, const char* name, auto slot) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    popVideo = menu(xbtnVideo, "popVideo");
    item(popVideo, "视频聊天", "tmVideoStart", [this] { tmVideoStartClick(); });
    item(popVideo, "音视频设置", "tmVideoSet", [this] { host_.RunSetupWizard(); });
    popAudio = menu(xbtnAudio, "popAudio");
    item(popAudio, "音频对话", "tmAudioStart", [this] { tmAudioStartClick(); });
    popFile = menu(xbtnFile, "popFile");
    item(popFile, "发送文件", "tmFileSend", [this] { tmFileSendClick(); });
    popConst = menu(xbtnConst, "popConst");
    item(popConst, "远程桌面", "tmReostStart", [this] { tmReostStartClick(); });
    popQuest = menu(xbtnQuest, "popQuest");
    item(popQuest, "邀请进入房间", "tmQuestRoom", [this] { host_.ShowSelectRoom(friend_.UserID); });
    item(popQuest, "邀请多人聊天", "tmQuestMulti",
         [this] { host_.ShowSelectMultiFriend(friend_.UserID); });
    popBoke = menu(xbtnBoke, "popBoke");
    item(popBoke, "进入好友博客", "tmBokeFriend", [this] {
        // Without a known blog address the entry does nothing. The same holds for the own blog
        // below.
        if (!FriendBlogURL.isEmpty()) OpenUrl(QUrl(FriendBlogURL));
    });
    item(popBoke, "进入自己博客", "tmBokeMe", [this] {
        if (!OwnBlogURL.isEmpty()) OpenUrl(QUrl(OwnBlogURL));
    });
}

// --- set-up --------------------------------------------------------------------------------------

QString TfrmChatSingle::OwnNick() const { return Q(StripTags(host_.Core().OwnUser.NickName)); }

bool TfrmChatSingle::LoggedIn() const { return host_.Core().OwnUser.IsLoggedIn(); }

// Ties the window to a friend: keeps the record, registers the window, fills the controls,
// connects the chat panel and starts the wait for unread messages. False means the id is not in
// the friend list.
bool TfrmChatSingle::InitChat(std::uint32_t userId) {
    const std::optional<TUserRecord> found = host_.Core().UserStore.FindFriend(userId);
    if (!found) {
        // Nothing to show: the window goes again at once.
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    // Set before the calls below, since ShowFriendInfo looks the friend up again by
    // friend_.UserID.
    friend_ = *found;
    initialised_ = true;
    // The key is the friend's id as decimal text, so user 1234 is registered as "1234".
    WindowRegistry::Instance().Register(this, QString::number(userId));
    ShowFriendInfo();
    TChatIMCore& core = host_.Core();
    ChatMngSingle->Init(static_cast<int>(core.OwnUser.UserID), OwnNick(), 2,
                        ProgramFile("Picture/"), QString(), core.Emotions, core.Emotion3DPrices,
                        {});
    ChatMngSingle->OnSendChat = [this](TkalChatMngSingle*, int, const QString&, const QString& html,
                                       bool, int price) {
        // A negative price is raised to 0 before the cast; -1 would otherwise turn into
        // 4294967295.
        ChatPanelSend(html, static_cast<std::uint32_t>(std::max(price, 0)));
    };
    ChatMngSingle->OnValidatePrice = [this](TkalChatMngSingle*, int, int price) {
        // The sign is tested first for the same reason: a negative price is refused and never
        // reaches the unsigned check.
        return price >= 0 && ValidatePrice(static_cast<std::uint32_t>(price));
    };
    ChatMngSingle->OnSelectFlash = [this](QObject* sender) { ShowFlashPicker(sender); };
    ChatMngSingle->OnCopyScreen = [this](QObject*) { SendScreenShot(); };
    LoadMessageTimer->start();
    return true;
}

void TfrmChatSingle::ShowFriendInfo() {
    // Takes the newest record from the friend list, so this can be called again after a change. If
    // the friend is no longer listed, the copy already held is shown.
    if (const std::optional<TUserRecord> fresh = host_.Core().UserStore.FindFriend(friend_.UserID))
        friend_ = *fresh;
    // The nickname without tags serves the title, the friend button, the unread messages and the
    // sending.
    friendNick_ = Q(StripTags(friend_.NickName));
    setWindowTitle("与 " + friendNick_ + " 聊天中");
    imgSmallHead->setPixmap(HeadPixmap(friend_.HeadID, 20));
    lbFriendInfo->setText(friendNick_ + "(" + QString::number(friend_.UserID) + ") " +
                          (friend_.Sex == 0 ? "  性别：男  " : " 性别：女  "));
    lblName->setText(Q(friend_.NickName));
    if (friend_.Sex == 0) lblSex->setText("男");
    if (friend_.Sex == 1) lblSex->setText("女");
    lblAge->setText(QString::number(friend_.Age));
    const QString level = ProgramFile(
        QStringLiteral("Picture/Resource/MoneyLevel/Level%1.bmp").arg(friend_.UserLevel));
    if (QFileInfo::exists(level)) lblPhone->setText(Q(friend_.Phone));
    lblEmail->setText(Q(friend_.Email));
    // Set as plain text, so markup in the friend's note appears as typed.
    moText->setPlainText(Q(friend_.Note));
}

void TfrmChatSingle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored, and need no new set-up. A window without a friend is left alone too.
    if (!initialised_ || event->spontaneous()) return;
    ChatMngSingle->FocusEditor();
    host_.RequestUserInfo(friend_.UserID);
    LoadPictures();
    av_->InitPanels();
}

void TfrmChatSingle::LoadPictures() {
    // A missing picture leaves its control without one; the tool buttons keep their captions.
    const std::pair<QToolButton*, const char*> tools[] = {
        {xbtnVideo, "Video"}, {xbtnAudio, "Audio"}, {xbtnFile, "File"},
        {xbtnConst, "Const"}, {xbtnQuest, "Quest"}, {xbtnBoke, "Boke"},
    };
    for (const auto& [button, name] : tools) {
        const QPixmap normal(ProgramFile(QStringLiteral("Picture/pic/send/%1.bmp").arg(name)));
        if (!normal.isNull()) {
            button->setIcon(normal);
            // Caps the icon at 50 by 20, which leaves room for the caption in a button 35 high. A
            // picture of 32 by 32 gets an icon size of 32 by 20.
            button->setIconSize(normal.size().boundedTo(QSize(kToolButtonWidth, 20)));
        }
    }
    Image1->setPixmap(QPixmap(ProgramFile("Picture/pic/send/FirendCard.bmp")));
    Image4->setPixmap(QPixmap(ProgramFile("Picture/pic/send/Card.bmp")));
    imgHeadMe->setPixmap(HeadPixmap(host_.Core().OwnUser.HeadID, 40));
    imgHeadFriend->setPixmap(HeadPixmap(friend_.HeadID, 40));
    imgSpack->setIcon(QPixmap(ProgramFile("Picture/pic/send/Spack_0.bmp")));
    imgSpack_Info->setIcon(QPixmap(ProgramFile("Picture/pic/send/Spack_Info_0.bmp")));
}

void TfrmChatSingle::LoadUnread() {
    // When this is called before the timer has fired, stopping it prevents a second load.
    LoadMessageTimer->stop();
    LoadUnreadMessages(host_.Core(), *ChatMngSingle, friend_.UserID, friendNick_);
}

void TfrmChatSingle::ShowTip() {
    ChatMngSingle->AddTip(0, TipText);
    FlashIfInactive(this);
}

// The number by which the transfer manager ties its sessions to this window; PeerLink and
// CloseQuery compare or pass it.
quint32 TfrmChatSingle::WindowToken() { return WindowRegistry::Instance().Token(this); }

// --- sending -------------------------------------------------------------------------------------

void TfrmChatSingle::btnSendClick() {
    // A click on the button took the focus, so it goes back to the editor even when there is
    // nothing to send.
    ChatMngSingle->FocusEditor();
    QString html;
    int price = 0;
    // Leaves when the panel gives no text or an empty one, before anything is written to the
    // transcript.
    if (!ChatMngSingle->GetChatText(html, price) || html.isEmpty()) return;
    // Written before the login check, so an unsent message still shows, with the tip below it. It
    // must also come before SendChatMessage, which passes on the key of the transcript's last
    // message.
    ChatMngSingle->AddChatMessage(static_cast<int>(host_.Core().OwnUser.UserID), OwnNick(),
                                  NowDateTime(), html, true, true);
    if (!LoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送消息");
        return;
    }
    SendChatMessage(html, static_cast<std::uint32_t>(std::max(price, 0)));
}

// Reached through the chat panel's OnSendChat. It checks the login and sends, but unlike
// btnSendClick it writes no message to the transcript itself.
void TfrmChatSingle::ChatPanelSend(const QString& html, std::uint32_t price) {
    if (!LoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送信息");
        return;
    }
    SendChatMessage(html, price);
}

bool TfrmChatSingle::ValidatePrice(std::uint32_t price) const {
    return host_.Core().OwnUser.CanPay(price);
}

void TfrmChatSingle::SendChatMessage(const QString& html, std::uint32_t price) {
    // The key is read at the moment of sending, so nothing may be added to the transcript between
    // a message and this call.
    host_.Core().SendChatMessage(friend_.UserID, S(friendNick_), S(html), price,
                                 kalWBView1->LastMessageKey());
}

// --- links ---------------------------------------------------------------------------------------

QString TfrmChatSingle::LinkKey(const QString& target) {
    // Cuts at the first underscore only: "TFStop_a_b" gives "a_b". A target without an underscore
    // is its own key.
    const int at = target.indexOf('_');
    return at < 0 ? target : target.mid(at + 1);
}

// Turns a link target into a kind and a key. "about:blankTFCancel_12" becomes the target
// "TFCancel_12" with kind FileCancel and key "12".
TChatLink TfrmChatSingle::ParseLink(const QString& rawTarget) {
    TChatLink link;
    QString t = rawTarget;
    // The longer text has to go first; removing "about:" before it would leave "blank" in front of
    // the prefix.
    t.remove(QStringLiteral("about:blank"));
    t.remove(QStringLiteral("about:"));
    link.Target = t.trimmed();
    for (const LinkPrefix& p : kLinkPrefixes) {
        if (link.Target.startsWith(QLatin1String(p.prefix), Qt::CaseInsensitive)) {
            link.Kind = p.kind;
            link.Key = LinkKey(link.Target);
            return link;
        }
    }
    // No prefix matched: Kind keeps its default and Key stays empty, while Target holds the
    // trimmed address.
    return link;
}

// The link carries a new random key and the path stays in this window's map. Recording the same
// path twice gives two links that both work.
QString TfrmChatSingle::RecordOpenFileLink(const QString& path) {
    const QString key = NewLinkKey();
    openFiles_.insert(key, QFileInfo(path).absoluteFilePath());
    return "File://_" + key;
}

QString TfrmChatSingle::RecordSaveFileLink(const QString& path) {
    const QString key = NewLinkKey();
    // Kept apart from openFiles_, so a key recorded for saving can't be used to open a file, nor
    // the other way round.
    saveFiles_.insert(key, QFileInfo(path).absoluteFilePath());
    return "TFileSav_" + key;
}

void TfrmChatSingle::kalWBView1BeforeNavigate2(const QString& rawTarget) {
    const TChatLink link = ParseLink(rawTarget);
    switch (link.Kind) {
        case TChatLinkKind::None: {
            // Never followed in the transcript: a web address opens in the user's browser.
            const QUrl url(link.Target, QUrl::StrictMode);
            // Strict parsing makes a malformed address invalid, and it is then dropped rather than
            // corrected and opened.
            if (OpenUrl && url.isValid()) OpenUrl(url);
            return;
        }
        case TChatLinkKind::FileCancel:
            // The last argument tells PeerLink which manager must know the key: false for file
            // transfers, true for desktop sessions.
            return PeerLink(TPeerLinkAction::FileCancel, link.Key, false);
        case TChatLinkKind::FileAccept:
            return PeerLink(TPeerLinkAction::FileAccept, link.Key, false);
        case TChatLinkKind::FileDecline:
            return PeerLink(TPeerLinkAction::FileDecline, link.Key, false);
        case TChatLinkKind::FileStop:
            return PeerLink(TPeerLinkAction::FileStop, link.Key, false);
        case TChatLinkKind::DesktopCancel:
            return PeerLink(TPeerLinkAction::DesktopCancel, link.Key, true);
        case TChatLinkKind::DesktopAccept:
            return PeerLink(TPeerLinkAction::DesktopAccept, link.Key, true);
        case TChatLinkKind::DesktopDecline:
            return PeerLink(TPeerLinkAction::DesktopDecline, link.Key, true);
        case TChatLinkKind::DesktopStop:
            return PeerLink(TPeerLinkAction::DesktopStop, link.Key, true);
        case TChatLinkKind::SaveScreenshot:
            return SaveScreenshot(link.Key);
        case TChatLinkKind::OpenFile:
            return OpenRecordedFile(link.Key);
        // These prefixes are recognised but do nothing. Without their entries such a link would be
        // taken for a web address.
        case TChatLinkKind::AudioCard:
            return;
        case TChatLinkKind::VideoCancel:
        case TChatLinkKind::VideoDecline:
        case TChatLinkKind::VideoAccept:
        case TChatLinkKind::VideoStop:
            // Only the kind is handed on; the window has a single friend, so the key isn't needed.
            if (OnVideoLink) OnVideoLink(link.Kind);
            return;
    }
}

// A card's key acts only when it names a session that the managers hold for this window or
// this friend; any other key (one a page made up) does nothing.
void TfrmChatSingle::PeerLink(TPeerLinkAction action, const QString& key, bool desktop) {
    const std::string k = S(key);
    if (desktop) {
        // Desktop sessions are matched by the friend's id and transfers by this window's token,
        // because the two session types record their owner differently.
        const TReostHandShakeSession* s = host_.RemoteDesktops().FindByKey(k);
        if (!s || s->PeerID() != friend_.UserID) return;
    } else {
        const TTransmitFileSession* s = host_.Transfers().FindByKey(k);
        if (!s || s->Window() != WindowToken()) return;
    }
    host_.PeerLink(action, key);
}

void TfrmChatSingle::SaveScreenshot(const QString& key) {
    const auto found = saveFiles_.constFind(key);
    // An unknown key or a file that has since gone ends this without a message.
    if (found == saveFiles_.constEnd() || !QFileInfo::exists(*found)) return;
    // Copied out of the map before the dialog opens: events handled meanwhile may add a link, and
    // an insertion can invalidate the iterator.
    const QString source = *found;
    const QString target =
        ChooseSaveFile ? ChooseSaveFile("截屏图.bmp") : ChooseSaveFileName(this, "截屏图.bmp");
    if (target.isEmpty()) return;
    // Choosing the source itself must stop here, since the next step would delete the only copy.
    // The recorded path is absolute, so both sides compare alike.
    if (QFileInfo(target).absoluteFilePath() == source) return;
    // QFile::copy doesn't overwrite an existing file, so the old target is removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) DebugMsg("screenshot copy failed");
}

void TfrmChatSingle::OpenRecordedFile(const QString& key) {
    // Only paths recorded by RecordOpenFileLink can be opened. A file address written into a
    // message finds no entry and does nothing.
    const auto found = openFiles_.constFind(key);
    if (found == openFiles_.constEnd() || !QFileInfo::exists(*found)) return;
    if (OpenFile) OpenFile(*found);
}

// --- the history panel ---------------------------------------------------------------------------

bool TfrmChatSingle::HistoryShown() const {
    return rightPages_->currentWidget() == ChatHistoryPanel;
}

// Works as a switch: opens the history page when it is not in front, and closes it otherwise.
void TfrmChatSingle::btnHistoryClick() {
    if (!HistoryShown()) {
        rightPages_->setCurrentWidget(ChatHistoryPanel);
        // The panel may have been hidden with ToggleRight; the history would then stay out of
        // sight.
        pnlRight->show();
        resize(kWidthWithHistory, height());
        pnlRight->setFixedWidth(kRightWidthWithHistory);
        PlaceAfterGrowing(this);
        TChatIMCore& core = host_.Core();
        // Created anew at each opening and dropped in CloseHistory, so the pages are read again
        // every time.
        history_ = std::make_unique<THistory>(core.OwnUser.UserID, kHistoryPageSize,
                                              Folders::ProgramDir().string() + "/", S(OwnNick()));
        BindHistory(*history_, core.History);
        // Opens on the last page. When nothing can be loaded the view stays as it is, and the
        // label and buttons are still updated below.
        if (history_->Load(friend_.UserID, friend_.NickName))
            WriteHistoryPage(history_->LastPage(true));
        UpdatePageLabel();
        return;
    }
    CloseHistory();
}

void TfrmChatSingle::CloseHistory() {
    // The property is set by ShowAVPage. Before its first call it is unset and reads as false,
    // which leads back to the info page.
    const bool av = pnlAV->property("shown").toBool();
    rightPages_->setCurrentWidget(av ? pnlAV : pnlInfo);
    history_.reset();
    if (av) {
        // With the video page up, only the panel's width changes and the window keeps its size.
        pnlRight->setFixedWidth(kRightWidthWithAV);
    } else {
        pnlRight->setFixedWidth(kRightWidth);
        layout()->activate();  // the narrower panel first, or the old minimum holds the width
        resize(kWidthWithoutHistory, height());
    }
    // Empties the view, so the old page doesn't flash up at the next opening.
    WriteHistoryPage({});
}

void TfrmChatSingle::ShowAVPage(bool shown) {
    // Recorded even while the history is in front. The page isn't switched then, and CloseHistory
    // uses the value to choose where to return.
    pnlAV->setProperty("shown", shown);
    if (HistoryShown()) return;
    rightPages_->setCurrentWidget(shown ? pnlAV : pnlInfo);
    pnlRight->setFixedWidth(shown ? kRightWidthWithAV : kRightWidth);
}

void TfrmChatSingle::WriteHistoryPage(const std::string& html) {
    const QStringList pictures = {ProgramFile("Picture/Emotion"), ProgramFile("Picture/Emotion3D")};
    // Stored messages contain text from other users, so the page is sanitised, with the two
    // emotion folders passed along for its pictures. The body tag is added afterwards and isn't
    // filtered.
    historyHtml_ = SanitizeHtml(Q(html), pictures);
    const QString head = QStringLiteral(
        "<BODY style=\"BORDER-RIGHT: 0px solid; BACKGROUND-POSITION: left top; BORDER-TOP: 0px "
        "solid; FONT-SIZE: 9pt;BACKGROUND-ATTACHMENT: fixed; OVERFLOW-X: hidden; MARGIN: "
        "2px;BORDER-LEFT: 0px solid; WORD-BREAK: break-all;BORDER-BOTTOM: 0px solid; "
        "BACKGROUND-REPEAT: no-repeat; FONT-FAMILY: 宋体\";>");
    // The base address lets relative picture names in the page resolve against the program's
    // picture folder.
    wbChatHistory->LoadPage(head + historyHtml_, QUrl::fromLocalFile(ProgramFile("Picture/")));
    wbChatHistory->ScrollToEnd();
}

void TfrmChatSingle::UpdatePageLabel() {
    if (!history_) return;
    // With no pages all four buttons are disabled, whatever the single checks say.
    const bool any = history_->PageCount() > 0;
    btnFirst->setEnabled(any && history_->CanFirst());
    btnPrev->setEnabled(any && history_->CanPrev());
    btnNext->setEnabled(any && history_->CanNext());
    btnLast->setEnabled(any && history_->CanLast());
    lblPage->setText(Q(HistoryPanelPageLabel(*history_)));
}

void TfrmChatSingle::btnFirstClick() {
    // The buttons are disabled when there is nothing to show, but a direct call still needs the
    // check, as history_ is null while the panel is closed.
    if (!history_ || history_->PageCount() == 0) return;
    // FirstPage moves the history's position as well as giving the text, so the label has to be
    // updated after it. The other three buttons follow the same order.
    WriteHistoryPage(history_->FirstPage(true));
    UpdatePageLabel();
}

void TfrmChatSingle::btnPrevClick() {
    // Pages count from 1, so there is nothing before page 1.
    if (!history_ || history_->Page() <= 1) return;
    WriteHistoryPage(history_->PrevPage(true));
    UpdatePageLabel();
}

void TfrmChatSingle::btnNextClick() {
    // The last page has the number PageCount: on page 3 of 3 this leaves without a change.
    if (!history_ || history_->Page() >= history_->PageCount()) return;
    WriteHistoryPage(history_->NextPage(true));
    UpdatePageLabel();
}

void TfrmChatSingle::btnLastClick() {
    if (!history_ || history_->PageCount() == 0) return;
    WriteHistoryPage(history_->LastPage(true));
    UpdatePageLabel();
}

// --- other controls ------------------------------------------------------------------------------

void TfrmChatSingle::ToggleRight() {
    const bool shown = pnlRight->isVisible();
    // Only the panel is hidden. The window keeps its width and the left column takes the space.
    pnlRight->setVisible(!shown);
    imgSpack->setIcon(QPixmap(
        ProgramFile(shown ? "Picture/pic/send/Spack_1.bmp" : "Picture/pic/send/Spack_0.bmp")));
}

void TfrmChatSingle::ToggleMe() {
    // The current height is the state: 130 is more than 14, so an open area folds to 14; 14 is
    // not, so the next click brings back 130.
    const bool open = pnlMe->height() > kMeStripHeight;
    pnlMe->setFixedHeight(open ? kMeStripHeight : kMeHeight);
    imgSpack_Info->setIcon(QPixmap(ProgramFile(open ? "Picture/pic/send/Spack_Info_1.bmp"
                                                    : "Picture/pic/send/Spack_Info_0.bmp")));
}

// --- closing -------------------------------------------------------------------------------------

// A transfer or a desktop session of this window keeps it open until the user has chosen.
bool TfrmChatSingle::CloseQuery() {
    // A window whose InitChat failed has no friend and nothing to end, so it may close at once.
    if (!initialised_) return true;
    const quint32 token = WindowToken();
    try {
        if (TransfersOpen()) {
            if (AskChatQuestion(this, "你有一个传送文件任务尚未结束, 是否现在结束?")) {
                host_.StopTransfersForWindow(token);
                // This close is refused even after a yes. A new one is queued, because the present
                // close event is still being handled, and it runs all the checks again.
                QTimer::singleShot(0, this, &QWidget::close);
            }
            return false;
        }
        if (host_.RemoteDesktops().Exists(friend_.UserID)) {
            if (AskChatQuestion(this, "你有一个观看桌面任务尚未结束, 是否现在结束?"))
                host_.StopDesktopSession(friend_.UserID);
            return false;
        }
    } catch (const std::exception& e) {
        // An error in the checks is logged and the window closes all the same; it must not stay
        // open for good, nor let the exception out into Qt's event handling.
        DebugMsg(std::string("chat window close: ") + e.what());
    }
    return true;
}

void TfrmChatSingle::closeEvent(QCloseEvent* event) {
    if (!CloseQuery()) {
        // Ignoring the event keeps the window open and alive, with its timer and video untouched.
        event->ignore();
        return;
    }
    // From here the close is certain. The timer and the video part are stopped before the event is
    // accepted, as the window is deleted afterwards.
    LoadMessageTimer->stop();
    av_->Close();
    event->accept();
}

}  // namespace kal
