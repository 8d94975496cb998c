/*
 * Lets the user gather a handful of friends for a group video chat and hands their ids to
 * CreateMultiChat. The first show creates a TfrmSelectFriend as a child and docks it at the right
 * edge. Ticks there come back through FriendPicked, which adds or removes rows in ListFriend; the
 * rows themselves are the selection, and Picked reads the ids from them. Move and resize events
 * and Timer1 all call PlaceTree to keep the two windows together. Confirming starts the chat when
 * something is picked, and both buttons end in close(), which frees the picker and its tree.
 */
#include "messenger/chat/frmSelectMultiFriend.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/frmSelectFriend.h"
#include "messenger/core/ChatIMCore.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal {

namespace {

constexpr int kUserIdRole = Qt::UserRole;

// Values other than 0 and 1 leave the column empty.
QString SexText(std::uint16_t sex) {
    if (sex == 0) return QStringLiteral("男");
    if (sex == 1) return QStringLiteral("女");
    return {};
}

// Falls back to picture 0 and then to an empty icon, so a missing file never stops a friend from
// being listed.
QIcon Head(int headId) {
    const QString dir = QPath(Folders::ProgramDir()) + "/Picture/Head/";
    QPixmap head(dir + QString::number(headId) + ".png");
    if (head.isNull()) head = QPixmap(dir + "0.png");
    return head.isNull() ? QIcon() : QIcon(head.scaled(16, 16, Qt::KeepAspectRatio));
}

}  // namespace

TfrmSelectMultiFriend::TfrmSelectMultiFriend(TChatHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), host_(host) {
    setObjectName("frmSelectMultiFriend");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("发起多人视频聊天");
    ApplySkin(this, CurrentSkinName());
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel("已选择加入多人视频聊天的好友：", this);
    Label1->setObjectName("Label1");
    v->addWidget(Label1);
    ListFriend = new QTreeWidget(this);
    ListFriend->setObjectName("ListFriend");
    ListFriend->setRootIsDecorated(false);
    ListFriend->setHeaderLabels({"用户号", "用户昵称", "性别", "省份"});
    ListFriend->setColumnWidth(0, 80);
    ListFriend->setColumnWidth(1, 120);
    ListFriend->setColumnWidth(2, 40);
    ListFriend->setColumnWidth(3, 100);
    ListFriend->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    ListFriend->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    v->addWidget(ListFriend, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bsSkinButton1 = new QPushButton("确定", this);
    bsSkinButton1->setObjectName("bsSkinButton1");
    bsSkinButton2 = new QPushButton("取消", this);
    bsSkinButton2->setObjectName("bsSkinButton2");
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    v->addLayout(buttons);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TfrmSelectMultiFriend::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TfrmSelectMultiFriend::bsSkinButton2Click);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kPlaceTreeMs);
    connect(Timer1, &QTimer::timeout, this, &TfrmSelectMultiFriend::PlaceTree);
    resize(380, 300);
}

TfrmSelectMultiFriend::~TfrmSelectMultiFriend() = default;

void TfrmSelectMultiFriend::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Being restored by the window system must not clear the list; only a show from the program
    // starts afresh.
    if (event->spontaneous()) return;
    // Showing the tree below rebuilds it with clear boxes and reports no unticking, so the list is
    // emptied here to match.
    ListFriend->clear();
    // The tree is created once and reused on later shows; a second connection would deliver each
    // tick twice.
    if (!friendTree_) {
        friendTree_ = new TfrmSelectFriend(host_.Core(), this);
        connect(friendTree_, &TfrmSelectFriend::FriendPicked, this,
                &TfrmSelectMultiFriend::FriendPicked);
    }
    PlaceTree();
    friendTree_->show();
    friendTree_->raise();
    // The relay address is then known when the chat starts its video.
    host_.Core().Sender.SendCmdGetAVServer();
    // Timer1 repeats every kPlaceTreeMs and puts the tree back at the edge if it was dragged away
    // on its own.
    Timer1->start();
}

void TfrmSelectMultiFriend::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTree();
}

void TfrmSelectMultiFriend::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PlaceTree();
}

void TfrmSelectMultiFriend::PlaceTree() {
    // Move and resize events can arrive before the first show has created the tree.
    if (!friendTree_) return;
    const QRect frame = frameGeometry();
    // QRect::right() is the last column inside the frame, so one more is the first free column
    // beside it.
    friendTree_->move(frame.right() + 1, frame.top());
    // resize() sets the size without the window frame, so the tree's own title bar and borders are
    // taken off. With a picker frame 330 high and 30 of decoration on the tree, the tree gets 300.
    friendTree_->resize(
        friendTree_->width(),
        frame.height() - (friendTree_->frameGeometry().height() - friendTree_->height()));
}

// Goes through the check box instead of adding a row directly, so tree and list stay in step: the
// box change raises FriendPicked, which does the listing. The picker must have been shown once,
// since the tree does not exist before; a box already ticked changes nothing.
void TfrmSelectMultiFriend::Pick(std::uint32_t userId) {
    QTreeWidgetItem* item = friendTree_ ? friendTree_->FriendItem(userId) : nullptr;
    if (item) item->setCheckState(0, Qt::Checked);
}

// Matches on the text of column 0, so that column has to stay the plain decimal id.
int TfrmSelectMultiFriend::ItemIndex(std::uint32_t userId) const {
    for (int i = 0; i < ListFriend->topLevelItemCount(); ++i)
        if (ListFriend->topLevelItem(i)->text(0) == QString::number(userId)) return i;
    return -1;
}

void TfrmSelectMultiFriend::FriendPicked(quint32 userId, bool checked) {
    const int at = ItemIndex(userId);
    // Unticking is handled before the limit, so that a full list can still be shortened.
    if (!checked) {
        delete ListFriend->takeTopLevelItem(at);  // nothing when not listed
        return;
    }
    if (ListFriend->topLevelItemCount() >= kMaxPicked) {
        ShowChatNotice(this, "已达到人数上线！");
        return;
    }
    if (at >= 0) return;
    // The details are looked up at the moment of the tick and copied into the row; later changes
    // of the record do not reach it.
    const std::optional<TUserRecord> r = host_.Core().UserStore.FindFriend(userId);
    if (!r) return;
    auto* item = new QTreeWidgetItem(
        ListFriend, {QString::number(r->UserID), Q(r->NickName), SexText(r->Sex), Q(r->Province)});
    item->setData(0, kUserIdRole, r->UserID);
    item->setIcon(0, Head(r->HeadID));
    item->setTextAlignment(2, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
}

std::vector<std::uint32_t> TfrmSelectMultiFriend::Picked() const {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < ListFriend->topLevelItemCount(); ++i)
        ids.push_back(ListFriend->topLevelItem(i)->data(0, kUserIdRole).toUInt());
    return ids;
}

void TfrmSelectMultiFriend::bsSkinButton1Click() {
    // The timer stops and both windows disappear before the chat is created, so the picker, which
    // stays on top, does not cover it.
    Timer1->stop();
    hide();
    if (friendTree_) friendTree_->hide();
    const std::vector<std::uint32_t> picked = Picked();
    // With nothing picked no chat is started, and the picker closes just as after a cancel.
    if (!picked.empty()) CreateMultiChat(host_, picked, ChatSessionID);
    close();
}

void TfrmSelectMultiFriend::bsSkinButton2Click() { close(); }

}  // namespace kal
