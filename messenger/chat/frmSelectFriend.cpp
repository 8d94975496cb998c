/*
 * Shows the user's friend groups as a two-level tree with a check box per friend and reports each
 * real change of a box. Every show that the program asks for runs FillTree, which reads the groups
 * from the user store and rebuilds all rows unchecked. Later changes arrive in ItemChanged, which
 * filters out everything but a changed box and emits FriendPicked. The filling_ flag and the
 * reported state kept in each row are what hold that signal to one per change.
 */
#include "messenger/chat/frmSelectFriend.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "messenger/chat/SelectFriendTree.h"
#include "messenger/core/ChatIMCore.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal {

namespace {

constexpr int kHeadSize = 16;
constexpr int kUserIdRole = Qt::UserRole;
// The box as last reported, so that only a change of the box is reported.
constexpr int kReportedRole = Qt::UserRole + 1;

// The picture of a tree image index: 2 x head + 1 the bright head, 2 x head + 2 the grey one.
QIcon HeadIcon(int imageIndex) {
    // Index 7 gives head 3 in colour and index 8 gives head 3 again, by integer division; the even
    // index is greyed below.
    const int head = (imageIndex - 1) / 2;
    QImage image(QPath(Folders::ProgramDir()) + QStringLiteral("/Picture/Head/%1.png").arg(head));
    // A missing or unreadable head falls back to picture 0; if that fails too, the row simply has
    // no icon.
    if (image.isNull()) image.load(QPath(Folders::ProgramDir()) + "/Picture/Head/0.png");
    if (image.isNull()) return {};
    image = image.scaled(kHeadSize, kHeadSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (imageIndex % 2 == 0) image = image.convertToFormat(QImage::Format_Grayscale8);
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

TfrmSelectFriend::TfrmSelectFriend(TChatIMCore& core, QWidget* owner)
    : QWidget(owner, Qt::Tool), core_(core) {
    setObjectName("frmSelectFriend");
    setWindowTitle("选择好友");
    ApplySkin(this, CurrentSkinName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tvFriend = new QTreeWidget(this);
    tvFriend->setObjectName("tvFriend");
    tvFriend->setHeaderHidden(true);
    tvFriend->setColumnCount(1);
    tvFriend->setUniformRowHeights(true);
    tvFriend->setIconSize(QSize(kHeadSize, kHeadSize));
    tvFriend->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(kItemHeight));
    layout->addWidget(tvFriend);
    connect(tvFriend, &QTreeWidget::itemChanged, this, &TfrmSelectFriend::ItemChanged);
    resize(kWidth, 400);
}

void TfrmSelectFriend::FillTree() {
    // Setting up the rows emits itemChanged many times; the flag keeps ItemChanged from treating
    // that as picks. For the same reason ticks dropped here are not reported as unticked, so an
    // opener that keeps its own list has to clear it itself.
    filling_ = true;
    tvFriend->clear();
    // The groups are returned by value, so the rows are built after Read has finished, without
    // touching the store's objects.
    const std::vector<TSelectFriendGroup> groups = core_.UserStore.Read(
        [](const TUserManage&, const TUserFriendManage& friends, const TUserGroup& list) {
            return BuildSelectFriendTree(list, friends);
        });
    for (const TSelectFriendGroup& g : groups) {
        auto* top = new QTreeWidgetItem(tvFriend, {Q(g.Group.GroupName)});
        top->setFlags(Qt::ItemIsEnabled);  // a group has no box
        for (const TSelectFriendNode& f : g.Friends) {
            auto* item = new QTreeWidgetItem(top, {Q(f.Text)});
            item->setData(0, kUserIdRole, f.UserID);
            item->setIcon(0, HeadIcon(f.ImageIndex));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    tvFriend->expandAll();
    filling_ = false;
}

QTreeWidgetItem* TfrmSelectFriend::FriendItem(std::uint32_t userId) const {
    // Friends are found only on the second level, below the groups; if an id stands in several
    // groups, the first row wins.
    for (int g = 0; g < tvFriend->topLevelItemCount(); ++g) {
        QTreeWidgetItem* top = tvFriend->topLevelItem(g);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->data(0, kUserIdRole).toUInt() == userId) return top->child(i);
    }
    return nullptr;
}

bool TfrmSelectFriend::IsChecked(std::uint32_t userId) const {
    const QTreeWidgetItem* item = FriendItem(userId);
    return item && item->checkState(0) == Qt::Checked;
}

void TfrmSelectFriend::ItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0 || !item->parent()) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // Only a change of the box counts; a new text or picture is no pick.
    if (item->data(0, kReportedRole).toBool() == checked) return;
    // This write emits itemChanged again. The nested call finds the stored state equal to the box
    // and returns, so the state must be stored before the signal goes out. A new row has no stored
    // value, which reads as false and matches its clear box.
    item->setData(0, kReportedRole, checked);
    emit FriendPicked(item->data(0, kUserIdRole).toUInt(), checked);
}

void TfrmSelectFriend::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // back from the task bar: the picks stay
    FillTree();
    raise();
}

void TfrmSelectFriend::closeEvent(QCloseEvent* event) {
    // Refusing the close keeps the object and its rows for the opener's pointer. The ticks last
    // only until the next show(), which refills the tree.
    event->ignore();
    hide();
}

}  // namespace kal
