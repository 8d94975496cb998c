/*
 * Shows a copy of the core's room tree and turns the chosen node into an invitation for one
 * friend. A show made by the program refills the tree through CopyRooms, which keeps each node's
 * key beside its text. On confirmation the selected node's key passes through SelectedRoom and
 * RoomKey to become a room number, and Send hands the finished packet to the core. The window
 * deletes itself on closing, while the core is held by reference and has to outlive it.
 */
#include "messenger/forms/frmSelectRoom.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/RoomInvitation.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

constexpr int kKeyRole = Qt::UserRole;

QIcon TreeIcon(const char* name) {
    return QIcon(QPath(Folders::ProgramDir() / "Picture" / "Tree" / name));
}

QString NoRoomText() { return QStringLiteral("(你没有选择房间)"); }

}  // namespace

TfrmSelectRoom::TfrmSelectRoom(TChatIMCore& core, std::uint32_t friendId, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), FriendID(friendId), core_(core) {
    setObjectName(QStringLiteral("TfrmSelectRoom"));
    // Closing therefore also ends the object's life: the pointer from ShowSelectRoom must not be
    // used once the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("邀请进入房间"));
    Send = [&core](const IMPacket& packet) { core.SendCommand(packet); };

    tvRoom = new QTreeWidget(this);
    tvRoom->setObjectName(QStringLiteral("tvRoom"));
    tvRoom->setHeaderHidden(true);
    tvRoom->setStyleSheet(QStringLiteral("QTreeWidget#tvRoom { background: white; }"));
    lbMsg = new QLabel(this);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbMsg, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tvRoom, 1);
    layout->addLayout(buttons);
    resize(300, 380);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSelectRoom::Confirm);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(tvRoom, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item->childCount() > 0) lbMsg->clear();
    });
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString::number(friendId));
}

TfrmSelectRoom* TfrmSelectRoom::ShowSelectRoom(TChatIMCore& core, std::uint32_t friendId) {
    auto* w = new TfrmSelectRoom(core, friendId);
    w->show();
    return w;
}

// Blanks at the ends are trimmed first, so " 1000 " gives 1000, while "999", "12a" and an empty
// key give nothing.
std::optional<std::uint32_t> TfrmSelectRoom::RoomKey(const QString& key) {
    const QString text = key.trimmed();
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // ok is false when the digits overflow 64 bits. The upper bound keeps the cast below lossless:
    // 4294967295 passes, 4294967296 does not.
    if (!ok || value < kLowestRoomID || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> TfrmSelectRoom::SelectedRoom() const {
    // An item can stay current after its selection is gone, so isSelected is asked as well.
    const QTreeWidgetItem* item = tvRoom->currentItem();
    // Roots are categories and the favourites ("999999"): their keys are no rooms.
    if (!item || !item->isSelected() || !item->parent()) return std::nullopt;
    return RoomKey(item->data(0, kKeyRole).toString());
}

bool TfrmSelectRoom::Confirm() {
    const auto room = SelectedRoom();
    if (!room) {
        lbMsg->setText(NoRoomText());
        return false;
    }
    if (Send) Send(BuildRoomInvitation(core_.OwnUser, FriendID, *room));
    close();
    return true;
}

void TfrmSelectRoom::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for instance when a minimised window is
    // restored; refilling the tree then would drop the user's selection.
    if (event->spontaneous()) return;
    CopyRooms(core_.Rooms);
    lbMsg->clear();
}

void TfrmSelectRoom::CopyRooms(const TRoomTree& rooms) {
    tvRoom->clear();
    const QIcon withChildren = TreeIcon("category.png");
    const QIcon leaf = TreeIcon("room.png");
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(QTreeWidgetItem*, const TRoomNode&)> fill = [&](QTreeWidgetItem* item,
                                                                       const TRoomNode& node) {
        item->setText(0, Q(node.Text));
        item->setData(0, kKeyRole, Q(node.Data));
        item->setIcon(0, node.Children.empty() ? leaf : withChildren);
        for (const TRoomNode& child : node.Children) fill(new QTreeWidgetItem(item), child);
        // setExpanded works on an item that is already in a tree widget; the parent given to the
        // constructor has put this one there.
        item->setExpanded(node.Expanded);
    };
    for (const TRoomNode& root : rooms.Roots()) fill(new QTreeWidgetItem(tvRoom), root);
}

}  // namespace kal
