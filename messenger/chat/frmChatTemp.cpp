/*
 * Shows a text chat with one user who is not in the friend list and passes what is typed to the
 * messaging core. The constructor builds the widgets and a stopped timer; InitChat must follow,
 * because it supplies the user's record, the panel's callbacks and the timer start that brings in
 * unread messages. Outgoing text arrives either from the send button or from the panel's own
 * callback, and both paths check the login before they meet in SendChatMessage. Names, pictures
 * and the own account are read when needed, while the partner's record stays the copy that
 * InitChat took.
 */
#include "messenger/chat/frmChatTemp.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

// Same blue as #0d5db3 in the style sheet of lbFriendInfo: 0d is 13, 5d is 93 and b3 is 179.
// Change both together to keep the links alike.
const QColor kBlogColour(13, 93, 179);

// The colour goes in through a changed copy of the label's palette, so the other colour roles keep
// their values. The parent owns the label.
QLabel* BlogLabel(const char* text, const char* name, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kBlogColour);
    l->setPalette(p);
    return l;
}

}  // namespace

TfrmChatTemp::TfrmChatTemp(TChatHost& host, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host) {
    setObjectName("frmChatTemp");
    // Closing deletes the object, so it has to live on the heap, and a plain pointer to it dangles
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildUi();
    LoadMessageTimer = new QTimer(this);
    LoadMessageTimer->setObjectName("LoadMessageTimer");
    // One timeout per start. The timer is left stopped here because LoadUnread needs the user that
    // InitChat sets.
    LoadMessageTimer->setSingleShot(true);
    LoadMessageTimer->setInterval(kLoadMessageDelayMs);
    connect(LoadMessageTimer, &QTimer::timeout, this, &TfrmChatTemp::LoadUnread);
    resize(520, 420);
    PlaceOver(this, owner);
}

TfrmChatTemp::~TfrmChatTemp() = default;

// Runs once, from the constructor, before a user is known. Widgets that depend on the user
// therefore start without text or picture, and showEvent fills them in.
void TfrmChatTemp::BuildUi() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(6);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    lbFriendInfo = Button("", "lbFriendInfo", this);
    lbFriendInfo->setFlat(true);
    lbFriendInfo->setCursor(Qt::PointingHandCursor);
    lbFriendInfo->setStyleSheet(
        "QPushButton { border: none; background: transparent; color: #0d5db3; text-align: left; "
        "padding: 0; } QPushButton:hover { text-decoration: underline; }");
    left->addWidget(lbFriendInfo);
    auto* split = new QSplitter(Qt::Vertical, this);
    // Without this the splitter handle could be dragged until the transcript or the panel had no
    // height left.
    split->setChildrenCollapsible(false);
    kalWBView1 = new TkalWBView(split);
    kalWBView1->setObjectName("kalWBView1");
    ChatMngSingle = new TkalChatMngSingle(split);
    ChatMngSingle->setObjectName("ChatMngSingle");
    ChatMngSingle->SetkalWBView(kalWBView1);
    // Adding in this order fixes the indexes that the next calls rely on: 0 is the transcript,
    // which takes the extra height, and 1 is the panel.
    split->addWidget(kalWBView1);
    split->addWidget(ChatMngSingle);
    split->setStretchFactor(0, 1);
    split->setSizes({260, 104});
    left->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    btnChatHistory = Button("聊天记录", "btnChatHistory", this);
    btnAddFriend = Button("加为好友", "btnAddFriend", this);
    btnClose = Button("关闭", "btnClose", this);
    btnSend = Button("发送", "btnSend", this);
    buttons->addWidget(btnChatHistory);
    buttons->addWidget(btnAddFriend);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnSend);
    left->addLayout(buttons);
    outer->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("对方形象", this));
    imgHeadFriend = Button("", "imgHeadFriend", this);
    imgHeadFriend->setFlat(true);
    imgHeadFriend->setFixedSize(44, 44);
    imgHeadFriend->setIconSize(QSize(40, 40));
    imgHeadFriend->setCursor(Qt::PointingHandCursor);
    right->addWidget(imgHeadFriend, 0, Qt::AlignHCenter);
    labBokeFriend = BlogLabel("进入对方博客", "labBokeFriend", this);
    right->addWidget(labBokeFriend);
    right->addSpacing(16);
    right->addWidget(new QLabel("我的形象", this));
    imgHeadMe = new QLabel(this);
    imgHeadMe->setObjectName("imgHeadMe");
    imgHeadMe->setFixedSize(40, 40);
    right->addWidget(imgHeadMe, 0, Qt::AlignHCenter);
    labBokeMe = BlogLabel("进入自己博客", "labBokeMe", this);
    right->addWidget(labBokeMe);
    right->addStretch(1);
    outer->addLayout(right);

    connect(btnSend, &QPushButton::clicked, this, &TfrmChatTemp::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnAddFriend, &QPushButton::clicked, this, &TfrmChatTemp::btnAddFriendClick);
    connect(btnChatHistory, &QPushButton::clicked, this, &TfrmChatTemp::btnChatHistoryClick);
    // The lambda reads user_ at the click and not at the connect, so it works although InitChat
    // fills the record later.
    connect(lbFriendInfo, &QPushButton::clicked, this,
            [this] { host_.ShowUserInfo(user_.UserID); });
    connect(imgHeadFriend, &QPushButton::clicked, this,
            [this] { host_.ShowUserInfo(user_.UserID); });

    // Alt+S and Alt+C have no handlers of their own here.
    for (const char* key : {"Alt+S", "Alt+C"}) {
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(key));
        addAction(a);
    }
}

QString TfrmChatTemp::OwnNick() const { return Q(StripTags(host_.Core().OwnUser.NickName)); }
QString TfrmChatTemp::UserNick() const { return Q(StripTags(user_.NickName)); }

// The record is kept first because the registry key, the title and the later sends are taken from
// it. The callbacks are set before control returns to the event loop, so no input can reach the
// panel without them.
void TfrmChatTemp::InitChat(const TUserRecord& record) {
    // A copy, so the caller's record may change or go away. It does not follow later changes in
    // the user store, which is why btnAddFriendClick asks the store again.
    user_ = record;
    WindowRegistry::Instance().Register(this, QString::number(user_.UserID));
    setWindowTitle("与 " + UserNick() + " 临时聊天中");
    TChatIMCore& core = host_.Core();
    ChatMngSingle->Init(static_cast<int>(core.OwnUser.UserID), OwnNick(), 2,
                        ProgramFile("Picture/"), QString(), core.Emotions, core.Emotion3DPrices,
                        {2, 3, 4});
    ChatMngSingle->OnSendChat = [this](TkalChatMngSingle*, int, const QString&, const QString& html,
                                       bool, int price) {
        // A negative price becomes 0 before the cast; otherwise -1 would turn into 4294967295.
        ChatPanelSend(html, static_cast<std::uint32_t>(std::max(price, 0)));
    };
    ChatMngSingle->OnValidatePrice = [this](TkalChatMngSingle*, int, int price) {
        // The sign is tested first, so a negative price is refused before the cast could make it a
        // huge positive one.
        return price >= 0 && CanPay(static_cast<std::uint32_t>(price));
    };
    // A repeated InitChat while the timer runs leaves the first deadline in place instead of
    // pushing it back by another 500 ms.
    if (!LoadMessageTimer->isActive()) LoadMessageTimer->start();
}

// A spontaneous show comes from the window system, for example when a minimised window is
// restored; it does not move the focus to the editor. The texts and pictures are refreshed in both
// cases, so a changed own head picture appears at the next show.
void TfrmChatTemp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) ChatMngSingle->FocusEditor();
    lbFriendInfo->setText("昵称：" + UserNick() +
                          (user_.Sex == 0 ? "  性别：男  " : " 性别：女  ") + "类型：" +
                          Q(UserLevelText(user_.UserType)));
    imgHeadMe->setPixmap(HeadPixmap(host_.Core().OwnUser.HeadID, 40));
    imgHeadFriend->setIcon(HeadPixmap(user_.HeadID, 40));
}

bool TfrmChatTemp::CanPay(std::uint32_t price) const { return host_.Core().OwnUser.CanPay(price); }

void TfrmChatTemp::LoadUnread() {
    LoadMessageTimer->stop();
    LoadUnreadMessages(host_.Core(), *ChatMngSingle, user_.UserID, UserNick());
}

// The message enters the transcript before the login check, so a user who is logged out sees the
// text followed by the tip, and nothing is sent. A failed read or an empty text ends the call with
// no trace.
void TfrmChatTemp::btnSendClick() {
    ChatMngSingle->FocusEditor();
    QString html;
    int price = 0;
    if (!ChatMngSingle->GetChatText(html, price) || html.isEmpty()) return;
    ChatMngSingle->AddChatMessage(static_cast<int>(host_.Core().OwnUser.UserID), OwnNick(),
                                  NowDateTime(), html, true,
                                  CanPay(static_cast<std::uint32_t>(std::max(price, 0))));
    if (!host_.Core().OwnUser.IsLoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送消息");
        return;
    }
    SendChatMessage(html, static_cast<std::uint32_t>(std::max(price, 0)));
}

// Reached through OnSendChat. Unlike btnSendClick it adds nothing to the transcript itself.
void TfrmChatTemp::ChatPanelSend(const QString& html, std::uint32_t price) {
    if (!host_.Core().OwnUser.IsLoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送信息");
        return;
    }
    SendChatMessage(html, price);
}

// Common end of both send paths; the callers have already checked the login. btnSendClick adds its
// message to the transcript first, so the key passed along is read after that addition.
void TfrmChatTemp::SendChatMessage(const QString& html, std::uint32_t price) {
    host_.Core().SendChatMessage(user_.UserID, S(UserNick()), S(html), price,
                                 kalWBView1->LastMessageKey());
}

void TfrmChatTemp::btnAddFriendClick() {
    // The friend list knows best whether the user became a friend meanwhile.
    std::int32_t group = user_.GroupID;
    // A hit in the store replaces the group of the kept record; without one the group known at
    // InitChat decides.
    if (const std::optional<TUserRecord> now = host_.Core().UserStore.FindFriend(user_.UserID))
        group = now->GroupID;
    // Groups of -2 and below open the add dialog; -1, 0 and higher count as already added and give
    // the tip. The nick is cut to 30 QString characters for the dialog.
    if (group < -1) {
        host_.ShowAddFriend(user_.UserID, UserNick().left(kNameCapacity));
        return;
    }
    ChatMngSingle->AddTip(0, "对方已经是您的好友，不可重复添加！");
}

void TfrmChatTemp::btnChatHistoryClick() { ShowChatHistory(host_, user_.UserID, UserNick()); }

}  // namespace kal
