/*
 * Keeps a flat tree with one top-level item for each recent contact of the engine and paints the
 * rows itself. The user id stored in an item ties the parts together: selection, menu and drawing
 * read it and ask the core for the user's present state. Double clicks and the menu's chat action
 * pass through OpenChatWith; the other actions emit their signals directly, with the id MenuFor
 * stored where one is needed.
 */
#include "messenger/forms/RecentTree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <mutex>

#include "messenger/core/ContactTreeModel.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

using namespace treedraw;

constexpr int kPointSize = 8;
constexpr int kHeadLeft = 4;

}  // namespace

TRecentTree::TRecentTree(TChatIMCore& core, QWidget* parent) : QTreeWidget(parent), core_(core) {
    setObjectName("tvFriend_Recently");
    SetupContactTree(*this, kRowHeight, kPointSize);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*) {
        if (const auto userId = SelectedContact()) OpenChatWith(*userId);
    });

    // The menu is built once. The handlers read menuContact_ when an action fires, so MenuFor must
    // have set it before the menu shows.
    pupmFriend_ = MakeFriendMenu(this);
    connect(pupmFriend_.ChatSingle, &QAction::triggered, this,
            [this] { OpenChatWith(menuContact_); });
    connect(pupmFriend_.ChatMulti, &QAction::triggered, this,
            [this] { emit ChatMulti(menuContact_); });
    connect(pupmFriend_.QuestRoom, &QAction::triggered, this,
            [this] { emit InviteToRoom(menuContact_); });
    connect(pupmFriend_.FriendInfo, &QAction::triggered, this,
            [this] { emit ShowUserInfo(menuContact_); });
    connect(pupmFriend_.ChatHistory, &QAction::triggered, this, [this] { emit ShowChatHistory(); });
}

void TRecentTree::Rebuild() {
    // The id is taken before clear() deletes the items; hadCurrent keeps "no current item" apart
    // from an id.
    const std::uint32_t current = NodeIdOf(currentItem());
    const bool hadCurrent = currentItem() != nullptr;
    setUpdatesEnabled(false);
    clear();
    for (const RecentContactTree::Node& node : core_.Recent.Nodes()) {
        auto* item = new QTreeWidgetItem(this);
        SetNode(item, FriendNode, node.UserID);
        item->setText(0, Q(node.Text));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // A contact that has left the list gives nullptr here, which leaves the tree without a current
    // item.
    if (hadCurrent) setCurrentItem(ContactItem(current));
    setUpdatesEnabled(true);
}

void TRecentTree::Blink() { viewport()->update(); }

QTreeWidgetItem* TRecentTree::ContactItem(std::uint32_t userId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (NodeIdOf(topLevelItem(i)) == userId) return topLevelItem(i);
    }
    return nullptr;
}

std::optional<std::uint32_t> TRecentTree::SelectedContact() const {
    const QTreeWidgetItem* item = currentItem();
    // Qt keeps the current item apart from the selection, so a current but deselected row counts
    // as no contact.
    if (!item || !item->isSelected()) return std::nullopt;
    return NodeIdOf(item);
}

void TRecentTree::OpenChatWith(std::uint32_t userId) {
    if (core_.UserStore.WindowFor(userId) == ChatWindowKind::None) return;
    emit OpenChat(userId);
}

QMenu* TRecentTree::MenuFor(QTreeWidgetItem* item) {
    if (!item) return nullptr;
    menuContact_ = NodeIdOf(item);
    const std::optional<TUserRecord> user = core_.UserStore.FindFriend(menuContact_);
    if (!user) return nullptr;
    pupmFriend_.Show(FriendMenuFor(user->GroupID, true));
    return pupmFriend_.Menu;
}

void TRecentTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item) return;
    setCurrentItem(item);
    if (QMenu* menu = MenuFor(item)) menu->exec(event->globalPos());
}

void TRecentTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    // The row is painted from x = 0 across the viewport, so the tree's indentation leaves no
    // unpainted strip.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    ContactLook look = LookOfUser(core_, NodeIdOf(item));
    look.Text = item->text(0);  // the name the contact was recorded with
    painter->save();
    painter->fillRect(row, Qt::white);
    painter->setFont(font());
    DrawContactRow(*painter, row, row.left() + kHeadLeft, look, RowHighlight(*this, index, {}),
                   false);
    painter->restore();
}

}  // namespace kal
