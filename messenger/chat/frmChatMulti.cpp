/*
 * Runs a window for a chat of several members, with video panels, a transcript with its editor,
 * and a member list. The session itself lives in chat_, whose packets leave through Send(packet).
 * CreateMultiChat opens a new window as creator or finds that of a running session, then adds and
 * invites friends. Incoming notices reach MemberJoined and MemberLeft, which let chat_ judge them
 * before the window changes. ListFriend and the members in chat_ must stay in step, so both are
 * changed together in AddMember and RemoveMemberItem. InitChat names the session, and from then on
 * closing asks the user first.
 */
#include "messenger/chat/frmChatMulti.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/MultiChatAV.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmSelectMultiFriend.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/chat/uHtmlMessage.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Tick.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

constexpr int kAVAreaHeight = 164;  // a panel's 160 and its margins
constexpr int kRightWidth = 200;
constexpr int kSpackWidth = 8;
constexpr int kPanelHeight = 104;

}  // namespace

// chat_ gets a callback that captures this window; as a member it is destroyed with the window, so
// the callback cannot outlive its target.
TfrmChatMulti::TfrmChatMulti(TChatHost& host, QWidget* owner)
    : QWidget(owner, Qt::Window),
      host_(host),
      chat_(host.Core().OwnUser, [this](const IMPacket& p) { Send(p); }) {
    setObjectName("frmChatMulti");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("多人视频聊天");
    ApplySkin(this, CurrentSkinName());
    BuildUi();
    BuildMenu();
    SetupPanels();
    resize(kClientWidth, kClientHeight);
    setMinimumHeight(kMinHeight);
    // Taken once per window and put before the user id in BlockId, so that ids made by windows
    // opened at different ticks differ for the same user.
    BlockKeyPrefix = QString::number(Tick());
    chat_.IsCreator = false;
    // The own user takes the same path as everyone else and gets the first row. This needs
    // ListFriend, so it comes after BuildUi.
    AddMember(host_.Core().OwnUser);
}

// --- layout --------------------------------------------------------------------------------------

void TfrmChatMulti::BuildUi() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    // The members' received-stream panels, side by side across the window (SetupPanels).
    pnlAV = new QFrame(this);
    pnlAV->setObjectName("pnlAV");
    pnlAV->setFrameShape(QFrame::NoFrame);
    pnlAV->setFixedHeight(kAVAreaHeight);
    page->addWidget(pnlAV);
    auto* outer = new QHBoxLayout;
    outer->setSpacing(0);
    page->addLayout(outer, 1);

    pnlLeft = new QWidget(this);
    pnlLeft->setObjectName("pnlLeft");
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);

    // Sets kalWBView1 and ChatMngSingle, which the connect below and InitChat use, so it has to
    // run before them.
    bsSkinSplitter1 = TranscriptSplitter(pnlLeft, kalWBView1, ChatMngSingle);
    // The transcript starts with what the client height leaves after the video area (164) and two
    // panels of 104; the editor below it gets one of those 104.
    bsSkinSplitter1->setSizes({kClientHeight - kAVAreaHeight - 2 * kPanelHeight, kPanelHeight});
    left->addWidget(bsSkinSplitter1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bsSkinButton1 = Button("关闭", "bsSkinButton1", pnlLeft);
    bsSkinButton2 = Button("发送", "bsSkinButton2", pnlLeft);
    bsSkinButton2->setToolTip("Alt+S");
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    left->addLayout(buttons);
    outer->addWidget(pnlLeft, 1);

    pnlSpack = new QWidget(this);
    pnlSpack->setObjectName("pnlSpack");
    pnlSpack->setFixedWidth(kSpackWidth);
    auto* spack = new QVBoxLayout(pnlSpack);
    spack->setContentsMargins(0, 0, 0, 0);
    imgSpack = Button(QString(), "imgSpack", pnlSpack);
    imgSpack->setFlat(true);
    imgSpack->setFixedSize(kSpackWidth, 48);
    spack->addStretch(1);
    spack->addWidget(imgSpack);
    spack->addStretch(1);
    outer->addWidget(pnlSpack);
    outer->addWidget(BuildRight());

    auto* send = new QAction("发送", this);
    send->setObjectName("Send");
    send->setShortcut(QKeySequence("Alt+S"));
    // The shortcut works only for an action that belongs to a widget; adding it to the window
    // makes Alt+S work wherever the focus is inside it.
    addAction(send);
    // Send also has an overload that takes a packet, so the one without arguments has to be named
    // explicitly.
    connect(send, &QAction::triggered, this, qOverload<>(&TfrmChatMulti::Send));
    connect(bsSkinButton2, &QPushButton::clicked, this, qOverload<>(&TfrmChatMulti::Send));
    connect(bsSkinButton1, &QPushButton::clicked, this, &QWidget::close);
    connect(imgSpack, &QPushButton::clicked, this, [this] {
        // Read before the switch, so shown is the old state: a visible panel is hidden and the
        // button gets Spack_1. Spack_0 belongs to the visible panel, as in showEvent.
        const bool shown = pnlRight->isVisible();
        pnlRight->setVisible(!shown);
        imgSpack->setIcon(QPixmap(
            ProgramFile(shown ? "Picture/pic/send/Spack_1.bmp" : "Picture/pic/send/Spack_0.bmp")));
    });
    connect(kalWBView1, &TkalWBView::ActionLinkClicked, this,
            &TfrmChatMulti::kalWBView1BeforeNavigate2);

    Tmr_AV = new QTimer(this);
    Tmr_AV->setObjectName("Tmr_AV");
    // Fires once per start, so each further delay needs a new start.
    Tmr_AV->setSingleShot(true);
    Tmr_AV->setTimerType(Qt::PreciseTimer);
    Tmr_AV->setInterval(kAVDelayMs);
    connect(Tmr_AV, &QTimer::timeout, this, &TfrmChatMulti::TmrAVTimer);
}

QWidget* TfrmChatMulti::BuildRight() {
    pnlRight = new QWidget(this);
    pnlRight->setObjectName("pnlRight");
    pnlRight->setFixedWidth(kRightWidth);
    auto* right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(2, 0, 0, 0);
    right->setSpacing(2);
    // The own stream and the sound controls above the members.
    right->addWidget(BuildAVControls(pnlRight));
    ListFriend = new QTreeWidget(pnlRight);
    ListFriend->setObjectName("ListFriend");
    ListFriend->setRootIsDecorated(false);
    // The first column is also the key of a row: MemberItem and SelectedMember read the user id
    // from its text, so it must hold the plain number.
    ListFriend->setHeaderLabels({"用户号", "昵称", "性别", "地区"});
    ListFriend->setColumnWidth(0, 55);
    ListFriend->setColumnWidth(1, 80);
    ListFriend->setColumnWidth(2, 32);
    right->addWidget(ListFriend, 1);
    btnAVSet = Button("视频设置", "btnAVSet", pnlRight);
    connect(btnAVSet, &QPushButton::clicked, this, [this] { host_.RunSetupWizard(); });
    right->addWidget(btnAVSet);
    return pnlRight;
}

void TfrmChatMulti::BuildMenu() {
    popFriendTool = new QMenu(this);
    popFriendTool->setObjectName("popFriendTool");
    // The slot is a generic parameter so that both member functions and the empty lambdas below
    // can be passed.
    const auto item = [this](const char* text, const char* name, auto slot) {
        QAction* a = popFriendTool->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    SingleChat = item("与他/她文字聊天", "SingleChat", &TfrmChatMulti::SingleChatClick);
    N9 = item("邀请好友", "N9", &TfrmChatMulti::N9Click);
    N8 = item("请他离开", "N8", &TfrmChatMulti::N8Click);
    // Reserved for the creator; they do nothing more.
    QuestAV = item("邀请视频聊天", "QuestAV", [] {});
    CloseAV = item("关闭视频聊天", "CloseAV", [] {});
    ListFriend->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListFriend, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position comes in the coordinates of the list's viewport, not of the whole widget,
        // so it is mapped through the viewport; otherwise the menu would be off by the header's
        // height.
        popFriendTool->popup(ListFriend->viewport()->mapToGlobal(at));
    });
}

// --- set-up --------------------------------------------------------------------------------------

QString TfrmChatMulti::OwnNick() const { return Q(StripTags(host_.Core().OwnUser.NickName)); }

bool TfrmChatMulti::LoggedIn() const { return host_.Core().OwnUser.IsLoggedIn(); }

QString TfrmChatMulti::SessionID() const { return sessionId_; }

// Keeps the flag in chat_ and the creator's menu entries in step. It needs the actions from
// BuildMenu, and N9Click and N8Click test the flag again for themselves.
void TfrmChatMulti::SetCreator(bool creator) {
    chat_.IsCreator = creator;
    N9->setEnabled(creator);
    N8->setEnabled(creator);
    QuestAV->setEnabled(creator);
    CloseAV->setEnabled(creator);
}

QString TfrmChatMulti::Folder() const { return Q(host_.Core().ChatCFG.AppPath); }

QString TfrmChatMulti::BlockId(std::uint32_t userId) const {
    // Plain joining of texts: the prefix "5000" and user 10002 give "500010002".
    return BlockKeyPrefix + QString::number(userId);
}

void TfrmChatMulti::InitChat(const QString& sessionId) {
    // The shortened id goes into the packets and the registry alike, so both name the session by
    // the same text.
    sessionId_ = sessionId.left(static_cast<int>(kMultiSessionCapacity));
    chat_.SessionID = S(sessionId_);
    // Clears any host set earlier, which is why CreateMultiChat calls SetHostID only after this
    // method.
    chat_.HostID = 0;
    // From here on closeEvent asks the user and sends the leave notice; a window that never got a
    // session closes silently.
    initialised_ = true;
    WindowRegistry::Instance().Register(this, sessionId_);
    TChatIMCore& core = host_.Core();
    ChatMngSingle->Init(static_cast<int>(core.OwnUser.UserID), OwnNick(), 2,
                        ProgramFile("Picture/"), QString(), core.Emotions, core.Emotion3DPrices,
                        {});
    ChatMngSingle->OnSendChat = [this](TkalChatMngSingle*, int, const QString&, const QString& html,
                                       bool, int price) {
        // A negative price is raised to 0 first, since converting -1 to the unsigned type would
        // give 4294967295.
        ChatPanelSend(html, static_cast<std::uint32_t>(std::max(price, 0)));
    };
    ChatMngSingle->OnValidatePrice = [this](TkalChatMngSingle*, int, int price) {
        // Here a negative price is refused, and the test also keeps it from reaching the unsigned
        // conversion.
        return price >= 0 && ValidatePrice(static_cast<std::uint32_t>(price));
    };
    ChatMngSingle->OnSelectFlash = [this](QObject*) { ShowFlashPicker(); };
    // The sound card records the voice.
    popSetAudioClick(1);
    SetCreator(chat_.IsCreator);
}

void TfrmChatMulti::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. They must not reload the volumes or move the focus.
    if (event->spontaneous()) return;
    // Only the creator manages the members.
    if (!chat_.IsCreator) ListFriend->setContextMenuPolicy(Qt::NoContextMenu);
    imgSpack->setIcon(QPixmap(ProgramFile("Picture/pic/send/Spack_0.bmp")));
    LoadVolumes();
    ChatMngSingle->FocusEditor();
}

// --- members -------------------------------------------------------------------------------------

QTreeWidgetItem* TfrmChatMulti::MemberItem(std::uint32_t userId) const {
    const QString caption = QString::number(userId);
    // Compares the text of the first column and gives null when the user has no row.
    for (int i = 0; i < ListFriend->topLevelItemCount(); ++i)
        if (ListFriend->topLevelItem(i)->text(0) == caption) return ListFriend->topLevelItem(i);
    return nullptr;
}

// chat_ decides first, and a row is made only when it took the member. True means newly added;
// CreateMultiChat invites on that result alone. A member already there gets its row selected
// instead.
bool TfrmChatMulti::AddMember(const TUserRecord& record) {
    switch (chat_.AddMember(record)) {
        case TMultiChat::AddResult::Full:
            return false;
        case TMultiChat::AddResult::AlreadyThere:
            if (QTreeWidgetItem* item = MemberItem(record.UserID)) ListFriend->setCurrentItem(item);
            return false;
        case TMultiChat::AddResult::Added:
            break;
    }
    new QTreeWidgetItem(ListFriend, {QString::number(record.UserID), Q(record.NickName),
                                     record.Sex == 0 ? "男" : "女", Q(record.Province)});
    return true;
}

void TfrmChatMulti::RemoveMemberItem(std::uint32_t userId) {
    // Deleting the item takes it out of the list, and deleting null does nothing, so a user
    // without a row is fine here.
    delete MemberItem(userId);
    chat_.RemoveMember(userId);
}

std::uint32_t TfrmChatMulti::SelectedMember() const {
    const QTreeWidgetItem* item = ListFriend->currentItem();
    if (!item) return 0;
    const std::uint32_t id = item->text(0).toUInt();
    // The own row counts as no selection, so the menu commands cannot remove the user or open a
    // chat with oneself.
    return id == chat_.OwnID() ? 0 : id;
}

// Invites a member who must already be in chat_; for an unknown id nothing is sent. The request to
// the newcomer goes out first, then the join, and last the transcript shows the invitation under
// the member's block id.
void TfrmChatMulti::MemberAdded(std::uint32_t userId) {
    const TUserRecord* member = chat_.FindMember(userId);
    if (!member) return;
    host_.Core().Sender.SendCmdAVRequest(userId, chat_.SessionID, true);
    chat_.SendJoin(*member);
    ShowMultiInviteSent(kalWBView1, Folder(), userId, Q(StripTags(member->NickName)),
                        BlockId(userId));
}

void TfrmChatMulti::MemberJoined(const TMultiJoinNotice& notice) {
    // A host flag is believed only on the record of the one who invited this window; a record
    // that claims the host's place for anybody else is dropped whole.
    if (notice.Host) {
        if (!chat_.TakesHostFlag(notice)) return;
        chat_.HostID = notice.Member.UserID;
    }
    const TUserStore::Stranger listed = host_.Core().UserStore.AddStranger(notice.Member);
    // The row is built from the record found in the store and not directly from the notice; when
    // the store has none, nobody is added.
    const std::optional<TUserRecord> record =
        host_.Core().UserStore.FindFriend(notice.Member.UserID);
    if (!listed.Record || !record) return;
    AddMember(*record);
}

// chat_ judges the notice first: it is ignored, ends the whole chat, or removes only its sender.
void TfrmChatMulti::MemberLeft(const TMultiLeaveNotice& notice) {
    switch (chat_.LeaveEffectOf(notice)) {
        case TMultiChat::LeaveEffect::Ignored:
            return;
        case TMultiChat::LeaveEffect::ChatEnded:
            return EndChat();
        case TMultiChat::LeaveEffect::MemberLeft:
            // The panel is stopped while its user is still a member; N8Click keeps the same order.
            StopMemberPanel(notice.SenderID);
            RemoveMemberItem(notice.SenderID);
            return;
    }
}

void TfrmChatMulti::EndChat() {
    StopAllPanels();
    // The box outlives this window, which goes at once.
    ShowChatNotice(host_.OwnerWindow(), "主持人结束了多人聊天！");
    // Has to be set before close(), because closeEvent would otherwise ask the user and send a
    // leave notice for a chat that has already ended.
    ending_ = true;
    close();
}

void TfrmChatMulti::SingleChatClick() {
    const std::uint32_t id = SelectedMember();
    if (id == 0) return;
    const std::optional<TUserRecord> r = host_.Core().UserStore.FindFriend(id);
    // A member on the black list gets no window. Strangers get a temporary one, and members of
    // other groups a one-to-one window.
    if (!r || r->GroupID == kGroupBlacklist) return;
    QWidget* form = nullptr;
    if (r->GroupID == kGroupStranger) {
        form = GetChatTempForm(host_, *r);
    } else {
        form = GetChatSingleForm(host_, id);
    }
    if (form) form->activateWindow();
}

void TfrmChatMulti::N9Click() {
    if (!chat_.IsCreator) return;
    auto* picker = new TfrmSelectMultiFriend(host_);
    picker->setWindowTitle("邀请好友加入聊天");
    // Names the running chat to the picker; CreateMultiChat needs such an id to find this window
    // and not open a new one.
    picker->ChatSessionID = sessionId_;
    // Must precede show(), since a change of modality has no effect on a visible window. show()
    // returns at once, so the picking goes on after this method has ended.
    picker->setWindowModality(Qt::ApplicationModal);
    picker->show();
}

void TfrmChatMulti::N8Click() {
    if (!chat_.IsCreator) return;
    // The id is taken once at the start: deleting the row changes the list's current item, so
    // asking again for SendAway could name someone else.
    const std::uint32_t id = SelectedMember();
    if (id == 0) return;
    StopMemberPanel(id);
    RemoveMemberItem(id);
    chat_.SendAway(id);
}

// --- text ----------------------------------------------------------------------------------------

void TfrmChatMulti::Send(const IMPacket& packet) { host_.Core().SendCommand(packet); }

// Takes the editor's content, shows it as an own message and hands it to chat_. Without a login
// only a tip appears, and the editor is not read; when GetChatText fails or gives nothing, the
// method ends quietly.
void TfrmChatMulti::Send() {
    if (!LoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送消息");
        return;
    }
    QString html;
    int price = 0;
    ChatMngSingle->FocusEditor();
    if (!ChatMngSingle->GetChatText(html, price) || html.isEmpty()) return;
    const std::uint32_t cost = static_cast<std::uint32_t>(std::max(price, 0));
    ChatMngSingle->AddChatMessage(static_cast<int>(chat_.OwnID()), OwnNick(), NowDateTime(), html,
                                  true, ValidatePrice(cost));
    chat_.SendText(S(html), cost, NowDateTime());
}

// Serves messages that the chat panel raises through OnSendChat. Unlike Send(), it adds nothing to
// the transcript itself.
void TfrmChatMulti::ChatPanelSend(const QString& html, std::uint32_t price) {
    if (!LoggedIn()) {
        ChatMngSingle->AddTip(0, "提示: 你没有登录无法发送信息");
        return;
    }
    chat_.SendText(S(html), price, NowDateTime());
}

bool TfrmChatMulti::ValidatePrice(std::uint32_t price) const {
    return host_.Core().OwnUser.CanPay(price);
}

void TfrmChatMulti::ShowChatMessage(std::uint32_t senderId, const QString& nickname, TDateTime time,
                                    const QString& html) {
    // The transcript keeps only what its allow-list lets through, as for one-to-one messages.
    ChatMngSingle->AddChatMessage(static_cast<int>(senderId), nickname, time, html, false, true);
    FlashIfInactive(this);
}

// Shows whatever TipText holds, so the caller has to set it first.
void TfrmChatMulti::ShowTip() {
    ChatMngSingle->AddTip(0, TipText);
    FlashIfInactive(this);
}

void TfrmChatMulti::ShowFlashPicker() {
    ShowFlashPickerFor(this, host_.Core().ChatCFG.SelectFlash);
}

void TfrmChatMulti::SendMagicEmotion(std::uint32_t emotionId) { chat_.SendMagicEmotion(emotionId); }

// --- closing -------------------------------------------------------------------------------------

void TfrmChatMulti::closeEvent(QCloseEvent* event) {
    // Everything that ends the chat comes after this question, so on a refusal the window stays
    // and panels, timer and membership go on unchanged.
    if (!ending_ && initialised_ && !AskChatQuestion(this, "是否退出多人聊天？")) {
        event->ignore();
        return;
    }
    // Stopped before the panels, so that a pending delay cannot run TmrAVTimer once they are being
    // shut down.
    Tmr_AV->stop();
    StopAllPanels();
    // Sent only when the user leaves; after the host has ended the chat there is nothing left to
    // leave.
    if (!ending_ && initialised_) chat_.SendLeave();
    // Every start of the own video this window made is given back, so the relay is released
    // once the last conversation using it has gone.
    ReleaseAVSend();
    // Done before the window is deleted, so that the registry does not keep a pointer to it.
    WindowRegistry::Instance().Unregister(this);
    event->accept();
}

// --- creating a chat -----------------------------------------------------------------------------

TfrmChatMulti* CreateMultiChat(TChatHost& host, const std::vector<std::uint32_t>& friendIds,
                               const QString& sessionId) {
    TfrmChatMulti* form = nullptr;
    if (!sessionId.isEmpty()) {
        form = FindMultiForm(sessionId);
        if (!form) return nullptr;
    } else {
        form = new TfrmChatMulti(host, nullptr);
        // Comes before show(), because showEvent takes the member menu away from a window whose
        // creator flag is not set.
        form->SetCreator(true);
        form->show();
        form->InitChat(QString::number(Tick()));
        form->SetHostID(host.Core().OwnUser.UserID);
    }
    form->StartOwnVideo();
    for (const std::uint32_t id : friendIds) {
        // Checked before each friend, not once: if two places are free and five ids are given, two
        // friends can join, then the notice appears once and the rest are skipped.
        if (form->Chat().Members().size() >= TMultiChat::kMaxMembers) {
            ShowChatNotice(form, "达到人数上线!");
            break;
        }
        // An id the store does not know is passed over, and the loop goes on with the next.
        const std::optional<TUserRecord> record = host.Core().UserStore.FindFriend(id);
        // A member already in the chat is not invited again.
        if (record && form->AddMember(*record)) form->MemberAdded(id);
    }
    form->raise();
    form->activateWindow();
    return form;
}

}  // namespace kal
