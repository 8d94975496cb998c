/*
 * Runs the window of one crowd: a transcript with a chat panel on the left, the introduction and
 * member list on the right. SetCrowd ties the window to a crowd and has to come before use; from
 * then on the window and the list keep the crowd's id and look the crowd up when they need it.
 * Incoming messages wait in the core as unread rows until a one-shot timer moves them into the
 * transcript. Outgoing text comes from the send button or the panel's callback and leaves through
 * SendCrowdMessage. The member list paints its rows itself and reports right clicks by a signal,
 * which the window answers with its menu.
 */
#include "messenger/chat/frmCrowd.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/ContactTreeModel.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/CrowdRights.h"
#include "messenger/core/UnreadMessages.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

// Slot of column 0 that holds the user id. Fill writes it; SelectedUser and drawRow read it back.
constexpr int kUserRole = Qt::UserRole;
const QColor kTextColour(7, 30, 129);
const QColor kSelectedFill(212, 243, 251);
const QColor kSelectedOutline(103, 165, 187);

}  // namespace

// --- the member list ---------------------------------------------------------------------------

TCrowdUserTree::TCrowdUserTree(TChatHost& host, QWidget* parent)
    : QTreeWidget(parent), host_(host) {
    // With no header, no root decoration and no indentation the tree looks like a flat list, which
    // fits drawRow painting from the left edge.
    setObjectName("tvCrowdUser");
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // Lets Qt measure one row and use its height for the rest. This holds because Fill gives each
    // row the same kRowHeight.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
}

// Replaces the whole list. The crowd's id is kept rather than a pointer, so a later repaint does
// not depend on the crowd passed in here still existing.
void TCrowdUserTree::Fill(const TCrowd& crowd) {
    crowdId_ = crowd.CrowdID;
    // The members' records live in the user store: the order is read under its lock.
    const std::vector<std::pair<std::uint32_t, QString>> rows =
        host_.Core().UserStore.Read([&](auto&, auto&, auto&) {
            // Ids and nicks are copied out as plain values, so no pointer into the store is used
            // after the lock is released, and the widgets are built outside it. A member without a
            // user record still gets a row, with an empty nick.
            std::vector<std::pair<std::uint32_t, QString>> out;
            for (const TCrowd::Member* m : CrowdMemberOrder(crowd))
                out.emplace_back(m->UserID, m->User ? Q(StripTags(m->User->NickName)) : QString());
            return out;
        });
    clear();
    for (const auto& [userId, nick] : rows) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, nick);
        item->setData(0, kUserRole, QVariant::fromValue<quint32>(userId));
        // The width can stay 0 because drawRow takes the full width from the viewport.
        item->setSizeHint(0, QSize(0, kRowHeight));
    }
}

// Returns 0 when no row is selected, and both menu handlers treat 0 as nothing to do. The extra
// test is needed because a tree's current item need not be selected.
std::uint32_t TCrowdUserTree::SelectedUser() const {
    const QTreeWidgetItem* item = currentItem();
    return item && item->isSelected() ? item->data(0, kUserRole).value<quint32>() : 0;
}

void TCrowdUserTree::mousePressEvent(QMouseEvent* event) {
    // Any button selects the row under the pointer, so that the menu acts on it.
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) setCurrentItem(item);
    QTreeWidget::mousePressEvent(event);
}

// The menu opens on release, after the press has already selected the row. The position is sent in
// screen coordinates, as QMenu::popup expects, and a release over the empty area below the rows
// sends nothing.
void TCrowdUserTree::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton && itemAt(event->position().toPoint()))
        emit ContextMenuAt(event->globalPosition().toPoint());
}

// The base class is not called, so background, selection, focus frame, picture and text all come
// from here. User and crowd are looked up at each paint, so a changed nick shows at the next
// repaint without another Fill.
void TCrowdUserTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const std::uint32_t userId = item->data(0, kUserRole).value<quint32>();
    painter->save();
    painter->fillRect(row, Qt::white);
    if (item->isSelected()) {
        painter->setPen(kSelectedOutline);
        painter->setBrush(kSelectedFill);
        // With a pen one pixel wide drawRect covers one pixel more than the given width and
        // height. A row 100 pixels wide is therefore passed as 99 to keep its right edge visible.
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    if (hasFocus() && currentIndex() == index) {
        painter->setPen(QPen(Qt::gray, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // Lies one pixel inside the selection outline: in a row 100 pixels wide the outline covers
        // columns 0 to 99 and this frame 1 to 98.
        painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    // If the crowd is no longer found, the row is drawn without marks. The marks start at x 1, the
    // head picture at 20 and the text at 41.
    if (const TCrowd* crowd = host_.Core().Crowds.Find(crowdId_))
        DrawCrowdMarks(*painter, QPoint(row.left() + 1, row.top() + 2), *crowd, userId);
    const std::optional<TUserRecord> user = host_.Core().UserStore.FindUser(userId);
    painter->drawImage(QPoint(row.left() + 20, row.top() + 1), MemberHead20(user));
    painter->setPen(kTextColour);
    painter->setFont(font());
    // When the store does not know the user, the nick that Fill put into the item is used.
    const QString nick = user ? Q(StripTags(user->NickName)) : item->text(0);
    // drawText takes the baseline, so the ascent is added to put the top of the text 5 pixels
    // below the row's top. The nick is inserted last, so a "%1" inside it stays plain text; id
    // 1234 with nick Anna gives "1234(Anna)".
    painter->drawText(QPoint(row.left() + 41, row.top() + 5 + painter->fontMetrics().ascent()),
                      QString("%1(%2)").arg(userId).arg(nick));
    painter->restore();
}

// --- the window --------------------------------------------------------------------------------

TfrmCrowd::TfrmCrowd(TChatHost& host, QWidget* owner) : QWidget(owner, Qt::Window), host_(host) {
    setObjectName("frmCrowd");
    // Closing deletes the window along with its child widgets and the timer, so pointers to it
    // must not be used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildUi();
    tmr1 = new QTimer(this);
    tmr1->setObjectName("tmr1");
    // One run per start; SetCrowd and StartMessageTimer start it again when there may be something
    // to load.
    tmr1->setSingleShot(true);
    tmr1->setInterval(kMessageTimerMs);
    connect(tmr1, &QTimer::timeout, this, &TfrmCrowd::tmr1Timer);
    resize(600, 460);
    PlaceOver(this, owner);
}

TfrmCrowd::~TfrmCrowd() = default;

void TfrmCrowd::BuildUi() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(2);

    auto* left = new QVBoxLayout;
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    kalwbvw1 = new TkalWBView(split);
    kalwbvw1->setObjectName("kalwbvw1");
    kalchtmngsngl1 = new TkalChatMngSingle(split);
    kalchtmngsngl1->setObjectName("kalchtmngsngl1");
    kalchtmngsngl1->SetkalWBView(kalwbvw1);
    // The order of these two calls gives the transcript index 0, which receives the extra height,
    // and the panel index 1.
    split->addWidget(kalwbvw1);
    split->addWidget(kalchtmngsngl1);
    split->setStretchFactor(0, 1);
    split->setSizes({280, 110});
    left->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    btn1 = Button("聊天记录", "btn1", this);
    btnClose = Button("关闭", "btnClose", this);
    btnSend = Button("发送", "btnSend", this);
    buttons->addWidget(btn1);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnSend);
    left->addLayout(buttons);
    outer->addLayout(left, 1);

    imgSpack = new QLabel(this);
    imgSpack->setObjectName("imgSpack");
    imgSpack->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the window watches the label's events and eventFilter
    // turns a mouse release into the click.
    imgSpack->installEventFilter(this);
    outer->addWidget(imgSpack, 0, Qt::AlignVCenter);

    rightPanel_ = new QWidget(this);
    rightPanel_->setObjectName("pnlRight");
    // A fixed width means that resizing the window changes the left side, and hiding the panel
    // hands its 190 pixels to it.
    rightPanel_->setFixedWidth(190);
    auto* right = new QVBoxLayout(rightPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(new QLabel("群简介", rightPanel_));
    mmoNote = new QTextEdit(rightPanel_);
    mmoNote->setObjectName("mmoNote");
    mmoNote->setReadOnly(true);
    mmoNote->setFixedHeight(90);
    right->addWidget(mmoNote);
    right->addWidget(new QLabel("群成员", rightPanel_));
    tvCrowdUser = new TCrowdUserTree(host_, rightPanel_);
    right->addWidget(tvCrowdUser, 1);
    outer->addWidget(rightPanel_);

    popmUser = new QMenu(this);
    popmUser->setObjectName("popmUser");
    miSendMsg = popmUser->addAction("发送消息");
    miSendMsg->setObjectName("miSendMsg");
    miShowInfo = popmUser->addAction("查看资料");
    miShowInfo->setObjectName("miShowInfo");

    connect(btnSend, &QPushButton::clicked, this, &TfrmCrowd::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(miSendMsg, &QAction::triggered, this, &TfrmCrowd::miSendMsgClick);
    connect(miShowInfo, &QAction::triggered, this, &TfrmCrowd::miShowInfoClick);
    // A double click does the same as the menu's send entry. The slot takes no arguments and finds
    // the user through the selection, which the press has set.
    connect(tvCrowdUser, &QTreeWidget::itemDoubleClicked, this, &TfrmCrowd::miSendMsgClick);
    connect(tvCrowdUser, &TCrowdUserTree::ContextMenuAt, this,
            [this](const QPoint& at) { popmUser->popup(at); });
}

// Returning true ends the handling of the release at this point; other events go on to the base
// class. The button is not tested, so each mouse button toggles the panel.
bool TfrmCrowd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imgSpack && event->type() == QEvent::MouseButtonRelease) {
        imgSpackClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Looked up anew on each call; the result may be null, so callers have to test it, as drawRow does
// with its own lookup.
const TCrowd* TfrmCrowd::Crowd() const { return host_.Core().Crowds.Find(crowdId_); }

QString TfrmCrowd::OwnNick() const { return Q(StripTags(host_.Core().OwnUser.NickName)); }

// The id is set first because the registry key, the title and the timer's load use it. For a crowd
// named Chess with id 77 the title reads "Chess(77)--群". The callbacks are in place before the
// timer can fire, since that needs the event loop.
void TfrmCrowd::SetCrowd(TCrowd& crowd) {
    crowdId_ = crowd.CrowdID;
    WindowRegistry::Instance().Register(this, QString::number(crowdId_));
    // Picture 0 belongs to the visible right panel; imgSpackClick changes to 1 when it hides the
    // panel.
    imgSpack->setPixmap(QPixmap::fromImage(SpackPicture(0)));
    setWindowTitle(Q(crowd.Name) + "(" + QString::number(crowdId_) + ")" + "--群");
    mmoNote->setPlainText(Q(crowd.Introduction));
    TChatIMCore& core = host_.Core();
    kalchtmngsngl1->Init(static_cast<int>(core.OwnUser.UserID), OwnNick(), 2,
                         QPath(Folders::ProgramDir()) + "/Picture/", QString(), core.Emotions,
                         core.Emotion3DPrices, {4});
    kalchtmngsngl1->OnSendChat = [this](TkalChatMngSingle*, int, const QString&,
                                        const QString& html, bool, int price) {
        // Negative prices are raised to 0, since the cast would turn -1 into 4294967295.
        ChatPanelSend(html, static_cast<std::uint32_t>(std::max(price, 0)));
    };
    kalchtmngsngl1->OnValidatePrice = [this](TkalChatMngSingle*, int, int price) {
        // The sign test comes before the cast, so a negative price is refused and does not reach
        // CanPay as a large number.
        return price >= 0 && CanPay(static_cast<std::uint32_t>(price));
    };
    // The crowd offers the animations to look at; a choice sends nothing to the crowd.
    kalchtmngsngl1->OnSelectFlash = [this](QObject*) {
        TfrmSelectFlash::ShowAtMouse(QUrl(Q(host_.Core().ChatCFG.SelectFlash)), {});
    };
    tvCrowdUser->Fill(crowd);
    tmr1->start();
}

// Starting a running timer restarts its interval, so several calls in quick succession end in one
// load after the last of them.
void TfrmCrowd::StartMessageTimer() { tmr1->start(); }
bool TfrmCrowd::MessageTimerActive() const { return tmr1->isActive(); }

void TfrmCrowd::tmr1Timer() {
    // Stops a start that is still pending when this is called directly; after a timeout the
    // one-shot timer is already inactive.
    tmr1->stop();
    // Each run takes only the rows still unread, so a message shows once however often the
    // timer was started.
    for (const TUnreadMessage& row : LoadUnreadCrowdMessages(host_.Core(), crowdId_)) {
        kalchtmngsngl1->AddChatMessage(static_cast<int>(row.SenderID), Q(row.SenderName), row.Time,
                                       Q(row.Text), row.OwnMessage, true);
    }
}

bool TfrmCrowd::CanPay(std::uint32_t price) const { return host_.Core().OwnUser.CanPay(price); }

// The own text appears in the transcript before the login check, so a logged-out user sees it with
// the tip below, and no command goes out. An empty text or a failed read does nothing.
void TfrmCrowd::btnSendClick() {
    kalchtmngsngl1->FocusEditor();
    QString html;
    int price = 0;
    if (!kalchtmngsngl1->GetChatText(html, price) || html.isEmpty()) return;
    kalchtmngsngl1->AddChatMessage(static_cast<int>(host_.Core().OwnUser.UserID), OwnNick(),
                                   NowDateTime(), html, true, true);
    if (!host_.Core().OwnUser.IsLoggedIn()) {
        kalchtmngsngl1->AddTip(0, "提示: 你没有登录无法发送消息");
        return;
    }
    SendCrowdMessage(html, static_cast<std::uint32_t>(std::max(price, 0)));
}

// The panel's callback ends here. It checks the login as the button does, but leaves the
// transcript alone.
void TfrmCrowd::ChatPanelSend(const QString& html, std::uint32_t price) {
    if (!host_.Core().OwnUser.IsLoggedIn()) {
        kalchtmngsngl1->AddTip(0, "提示: 你没有登录无法发送信息");
        return;
    }
    SendCrowdMessage(html, price);
}

// Expects the caller to have checked the login and raised the price to at least 0. The command is
// stamped with the time of this call, separately from the time shown in the transcript.
void TfrmCrowd::SendCrowdMessage(const QString& html, std::uint32_t price) {
    TChatIMCore& core = host_.Core();
    core.SendCommand(BuildCrowdMessage(core.OwnUser, crowdId_, S(html), price, NowDateTime()));
}

void TfrmCrowd::imgSpackClick() {
    // Read before the change, because the picture has to match the new state: hiding selects 1,
    // showing selects 0.
    const bool hide = rightPanel_->isVisible();
    rightPanel_->setVisible(!hide);
    imgSpack->setPixmap(QPixmap::fromImage(SpackPicture(hide ? 1 : 0)));
}

void TfrmCrowd::miSendMsgClick() {
    const std::uint32_t userId = tvCrowdUser->SelectedUser();
    TChatIMCore& core = host_.Core();
    // Stops when no row is selected, and when the row is the own account, so no chat with oneself
    // opens.
    if (userId == 0 || userId == core.OwnUser.UserID) return;
    // A friend whose group maps to the single window gets that one. A friend in another kind of
    // group falls through to the temporary chat, as does a user who is no friend; if the store has
    // no record of the user, nothing opens.
    if (const auto friendRecord = core.UserStore.FindFriend(userId);
        friendRecord && ChatWindowFor(friendRecord->GroupID) == ChatWindowKind::Single) {
        GetChatSingleForm(host_, userId);
        return;
    }
    if (const auto record = core.UserStore.FindUser(userId)) GetChatTempForm(host_, *record);
}

void TfrmCrowd::miShowInfoClick() {
    // Unlike the send entry this accepts the own row too; just the missing selection, id 0, is
    // left out.
    if (const std::uint32_t userId = tvCrowdUser->SelectedUser()) host_.ShowUserInfo(userId);
}

}  // namespace kal
