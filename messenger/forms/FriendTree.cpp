/*
 * Shows the friend groups as a two-level tree and carries out the user's edits on it. An edit
 * changes the user store and model_ together inside one Edit, then sends its command where one is
 * needed, then calls Sync, which discards the widget's items and builds them again from model_.
 * RenameGroup differs: it updates its one item in place. Item pointers do not outlive a Sync, so
 * menus and drags carry ids instead. Sync opens a Read of its own and therefore runs after the
 * store call has returned.
 */
#include "messenger/forms/FriendTree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <mutex>
#include <string>

#include "messenger/forms/frmShowMessage.h"
#include "platform/base/DebugMsg.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

using namespace treedraw;

// A dragged friend travels as "<process id>:<user id>", so that a drop from another running
// client is not taken for one of ours.
constexpr const char* kFriendMime = "application/x-kal-friend";

// Offsets in pixels from the left edge of the row, which drawRow applies itself because rows are
// painted across the full width without the view's indentation.
constexpr int kGroupButtonLeft = 4;
constexpr int kGroupTextLeft = 20;
constexpr int kFriendHeadLeft = 22;

// Group ids can be negative while node ids are unsigned 32-bit values. The narrowing cast restores
// the sign: -2 held as 4294967294 comes back as -2.
std::int16_t GroupIdOf(const QTreeWidgetItem* item) {
    return static_cast<std::int16_t>(NodeIdOf(item));
}

}  // namespace

TFriendTree::TFriendTree(TChatIMCore& core, QWidget* parent)
    : QTreeWidget(parent), core_(core), model_(core.Friends) {
    setObjectName("tvFriend");
    SetupContactTree(*this, kRowHeight, 0);
    // The cast relies on the tree already having a TreeRowDelegate, so this must stay after
    // SetupContactTree.
    auto* delegate = static_cast<TreeRowDelegate*>(itemDelegate());
    delegate->OnEdited = [this](const QModelIndex& index, const QString& text) {
        const QTreeWidgetItem* item = itemFromIndex(index);
        // Only group names are editable. The delegate hands over the typed text, and RenameGroup
        // decides whether it is taken.
        if (NodeKindOf(item) == GroupNode) RenameGroup(GroupIdOf(item), text);
    };
    hot_ = new HotTracker(*this);

    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);

    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (NodeKindOf(item) == GroupNode) item->setExpanded(!item->isExpanded());
    });
    // Group nodes also report double clicks; SendMessageExecute drops them, so they only expand or
    // collapse.
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { SendMessageExecute(item); });
    BuildMenus();
}

// --- building -----------------------------------------------------------------------------------

void TFriendTree::RebuildGroups() {
    {
        core_.UserStore.Read(
            [this](auto&, auto&, const TUserGroup& groups) { model_.RebuildGroupNodes(groups); });
    }
    // Sync reads the store again, so it waits until the Read above has ended.
    Sync();
}

void TFriendTree::RebuildFriends() {
    {
        core_.UserStore.Read([this](auto&...) { model_.RebuildFriendNodes(); });
    }
    Sync();
}

void TFriendTree::ClearFriends() {
    {
        core_.UserStore.Read([this](auto&...) { model_.ClearFriends(); });
    }
    Sync();
}

void TFriendTree::FriendStatusChanged(std::uint32_t userId) {
    // FindFriend returns a copy of the record, which stays usable below without holding the store.
    const std::optional<TUserRecord> user = core_.UserStore.FindFriend(userId);
    const bool moved =
        user && core_.UserStore.Read([&](auto&...) { return model_.UpdateFriendNode(*user); });
    // An unknown user, or a node the model reports as not moved, ends here and spares the tree a
    // full rebuild.
    if (!moved) return;
    const std::string& nickName = user->NickName;
    DebugMsg("更新好友在线状态 " + nickName);
    Sync();
}

void TFriendTree::Blink() {
    // The pending senders are copied before the Edit begins, so the two are not accessed one
    // inside the other.
    const std::vector<std::uint32_t> pending = core_.PendingSenders.Snapshot();
    core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        for (int i = 0; i <= friends.LastIndex(); ++i) {
            TUserRecord* user = friends.GetItem(i);
            const bool unread =
                std::find(pending.begin(), pending.end(), user->UserID) != pending.end();
            // Phase 0 is the resting state. A friend whose messages have been read drops back to
            // it on the next tick, whatever phase it had reached.
            user->BlinkPhase = unread ? NextBlinkPhase(user->BlinkPhase) : 0;
        }
    });
    // Blinking changes no node's place or text, so a repaint is enough and Sync is not needed.
    viewport()->update();
}

void TFriendTree::Sync() {
    // The user's expansion state lives in the items, so it is collected before clear() deletes
    // them. Groups without an item at this moment are not visited and keep the entry they had.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = topLevelItem(i);
        if (group->isExpanded()) {
            expanded_.insert(GroupIdOf(group));
        } else {
            expanded_.erase(GroupIdOf(group));
        }
    }
    // Kind and id are remembered rather than the item pointer, which clear() leaves dangling. The
    // kind is needed as well because a group and a friend could have the same number.
    const int currentKind = NodeKindOf(currentItem());
    const std::uint32_t currentId = NodeIdOf(currentItem());
    const int scroll = verticalScrollBar()->value();
    setUpdatesEnabled(false);
    clear();
    core_.UserStore.Read([this](auto&, const TUserFriendManage& friends, auto&) {
        for (const FriendGroupNode& node : model_.Groups()) {
            auto* group = new QTreeWidgetItem(this);
            SetNode(group, GroupNode, node.GroupID);
            group->setData(0, kNameRole, Q(node.Name));
            group->setText(0, Q(GroupNodeText(node.Name, model_.OnlineCount(node),
                                              static_cast<int>(node.Friends.size()))));
            // Groups accept drops but cannot be dragged. They are not editable either; ModifyGroup
            // adds that flag for the length of one edit.
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
            for (const std::uint32_t id : node.Friends) {
                auto* item = new QTreeWidgetItem(group);
                SetNode(item, FriendNode, id);
                // The model holds only ids, so the name comes from the friend list. A friend
                // without a record there is still listed, under its number.
                const TUserRecord* user = friends.Find(id);
                item->setText(0, user ? Q(FriendDisplayName(*user, core_.ChatCFG.DispNickName))
                                      : QString::number(id));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                               Qt::ItemIsDropEnabled);
            }
        }
    });
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = topLevelItem(i);
        group->setExpanded(expanded_.count(GroupIdOf(group)) > 0);
    }
    if (currentKind == GroupNode) {
        setCurrentItem(GroupItem(static_cast<std::int16_t>(currentId)));
    } else if (currentKind == FriendNode) {
        setCurrentItem(FriendItem(currentId));
    }
    // Restored last, because setCurrentItem can scroll the view to the item it selects.
    verticalScrollBar()->setValue(scroll);
    setUpdatesEnabled(true);
}

// --- lookups ------------------------------------------------------------------------------------

QTreeWidgetItem* TFriendTree::GroupItem(std::int16_t groupId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = topLevelItem(i);
        if (GroupIdOf(group) == groupId) return group;
    }
    return nullptr;
}

// Searches group by group and returns the first node with this id, or nullptr when the friend has
// no node. The pointer is good until the next Sync.
QTreeWidgetItem* TFriendTree::FriendItem(std::uint32_t userId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (NodeIdOf(group->child(j)) == userId) return group->child(j);
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> TFriendTree::SelectedFriend() const {
    const QTreeWidgetItem* item = currentItem();
    // In Qt the current item need not be selected, so both are required before a friend counts as
    // chosen.
    if (NodeKindOf(item) != FriendNode || !item->isSelected()) return std::nullopt;
    return NodeIdOf(item);
}

// --- drawing ------------------------------------------------------------------------------------

void TFriendTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    // option.rect leaves out the indentation of child rows, so only its top and height are used;
    // the row itself runs from 0 to the viewport's width and the highlight covers all of it.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    painter->save();
    painter->fillRect(row, Qt::white);
    painter->setFont(font());
    if (NodeKindOf(item) == GroupNode) {
        DrawHighlight(*painter, row, RowHighlight(*this, index, hot_->Hot()), true);
        DrawExpandButton(*painter, row, row.left() + kGroupButtonLeft, item->isExpanded());
        painter->setPen(TextColour());
        painter->drawText(row.adjusted(kGroupTextLeft, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          item->text(0));
    } else {
        // A friend row is drawn from what LookOfUser gives for the id at paint time, not from the
        // item's text, so a repaint alone can show a changed state.
        DrawContactRow(*painter, row, row.left() + kFriendHeadLeft,
                       LookOfUser(core_, NodeIdOf(item)), RowHighlight(*this, index, hot_->Hot()),
                       true);
    }
    painter->restore();
}

// --- clicks and menus ---------------------------------------------------------------------------

void TFriendTree::SendMessageExecute(QTreeWidgetItem* item) {
    if (NodeKindOf(item) != FriendNode) return;
    const std::uint32_t userId = NodeIdOf(item);
    // The store decides by user id whether a chat window may open for this friend; on None no
    // signal is emitted.
    if (core_.UserStore.WindowFor(userId) == ChatWindowKind::None) return;
    emit OpenChat(userId);
}

// Builds the three menus once. Their handlers read menuGroup_ and menuFriend_ when triggered, not
// when connected, so MenuFor must set the id before a menu is shown.
void TFriendTree::BuildMenus() {
    pupmSpace_ = new QMenu(this);
    pupmSpace_->setObjectName("pupmSpace");
    QAction* addGroup = pupmSpace_->addAction("添加分组");
    addGroup->setObjectName("AddFriendGroup");
    connect(addGroup, &QAction::triggered, this, [this] { AddGroup(); });

    pupmGroup_ = new QMenu(this);
    pupmGroup_->setObjectName("pupmGroup");
    QAction* add = pupmGroup_->addAction("添加分组");
    add->setObjectName("AddFriendGroup");
    connect(add, &QAction::triggered, this, [this] { AddGroup(); });
    QAction* rename = pupmGroup_->addAction("重命名");
    rename->setObjectName("ModifyGroup");
    connect(rename, &QAction::triggered, this, [this] { ModifyGroup(menuGroup_); });
    QAction* remove = pupmGroup_->addAction("删除分组");
    remove->setObjectName("DeleteGroup");
    connect(remove, &QAction::triggered, this, [this] { DeleteGroup(menuGroup_); });
    pupmGroup_->addSeparator();
    QAction* find = pupmGroup_->addAction("用户查找");
    find->setObjectName("Finder");
    connect(find, &QAction::triggered, this, [this] { emit FindUser(); });

    pupmFriend_ = MakeFriendMenu(this);
    connect(pupmFriend_.ChatSingle, &QAction::triggered, this,
            [this] { SendMessageExecute(FriendItem(menuFriend_)); });
    connect(pupmFriend_.ChatMulti, &QAction::triggered, this,
            [this] { emit ChatMulti(menuFriend_); });
    connect(pupmFriend_.QuestRoom, &QAction::triggered, this,
            [this] { emit InviteToRoom(menuFriend_); });
    connect(pupmFriend_.FriendInfo, &QAction::triggered, this,
            [this] { emit ShowUserInfo(menuFriend_); });
    connect(pupmFriend_.ChatHistory, &QAction::triggered, this, [this] { emit ShowChatHistory(); });
    connect(pupmFriend_.DeleteFriend, &QAction::triggered, this,
            [this] { DeleteFriend(menuFriend_); });
    // "修改别名" has no effect.
}

void TFriendTree::FillMoveMenu(std::uint32_t userId) {
    QMenu* menu = pupmFriend_.MoveFriend;
    // The submenu is refilled each time a friend's menu is prepared. clear() deletes the old
    // actions and their connections with them, so no entry keeps moving the friend of an earlier
    // click.
    menu->clear();
    // The entries are copied out so that the menu is built after the Read has ended.
    const std::vector<TGroupEntry> groups =
        core_.UserStore.Read([](auto&, auto&, const TUserGroup& list) {
            std::vector<TGroupEntry> entries;
            for (int i = 0; i <= list.LastIndex(); ++i) entries.push_back(*list.GetItem(i));
            return entries;
        });
    for (const TGroupEntry& entry : groups) {
        QAction* item = menu->addAction(Q(entry.GroupName));
        const std::int16_t groupId = entry.GroupID;
        item->setData(static_cast<int>(groupId));
        // Both ids are captured by value, since the handler runs long after this loop. Picking the
        // friend's present group does no harm: MoveFriend returns false and sends nothing.
        connect(item, &QAction::triggered, this,
                [this, userId, groupId] { MoveFriend(userId, groupId); });
    }
}

// A click beside the nodes gets the menu for empty space. For a node the id is stored first, then
// the choice depends on the group id or on the friend's current record; a friend the store no
// longer knows gets no menu.
QMenu* TFriendTree::MenuFor(QTreeWidgetItem* item) {
    if (!item) return pupmSpace_;
    if (NodeKindOf(item) == GroupNode) {
        menuGroup_ = GroupIdOf(item);
        return HasGroupMenu(menuGroup_) ? pupmGroup_ : nullptr;
    }
    menuFriend_ = NodeIdOf(item);
    const std::optional<TUserRecord> user = core_.UserStore.FindFriend(menuFriend_);
    if (!user) return nullptr;
    pupmFriend_.Show(FriendMenuFor(user->GroupID, false));
    FillMoveMenu(menuFriend_);
    return pupmFriend_.Menu;
}

void TFriendTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    // Makes the clicked node current first, so that the highlighted row is the one the menu acts
    // on.
    if (item) setCurrentItem(item);
    if (QMenu* menu = MenuFor(item)) menu->exec(event->globalPos());
}

// --- group and friend edits ---------------------------------------------------------------------

void TFriendTree::AddGroup() {
    TGroupEntry entry;
    // Picking a free id and adding the group happen in one Edit, so the id cannot be taken in
    // between. The model gets its node only after the store has accepted the entry.
    const bool added = core_.UserStore.Edit([&](auto&, auto&, TUserGroup& groups) {
        const auto id = NewGroupId(groups);
        if (!id) return false;
        entry = {*id, std::string(kNewGroupName)};
        if (!groups.Add(entry)) return false;
        model_.InsertGroupNode(entry);
        return true;
    });
    if (!added) return;
    core_.Sender.SendCmdAddGroup(entry);
    // The rebuild must come before ModifyGroup, which looks for the new group's item and returns
    // without editing if there is none.
    Sync();
    ModifyGroup(entry.GroupID);
}

void TFriendTree::ModifyGroup(std::int16_t groupId) {
    QTreeWidgetItem* item = GroupItem(groupId);
    if (!item || !HasGroupMenu(groupId)) return;
    setCurrentItem(item);
    // editItem does nothing on an item without the editable flag. RenameGroup takes the flag off
    // again.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item);
}

bool TFriendTree::RenameGroup(std::int16_t groupId, const QString& name) {
    TGroupEntry entry;
    // The check and the rename share one Edit, so the verdict still holds when the name is
    // written. A refused name leaves both store and model unchanged.
    const GroupEditVerdict verdict = core_.UserStore.Edit([&](auto&, auto&, TUserGroup& groups) {
        const GroupEditVerdict v = CheckRenameGroup(groupId, S(name), groups);
        if (v == GroupEditVerdict::Allowed) {
            entry = *groups.Rename(groupId, S(name));
            model_.RenameGroupNode(groupId, entry.GroupName);
        }
        return v;
    });
    QTreeWidgetItem* item = GroupItem(groupId);
    // Runs before the verdict is looked at, so a refused name also ends the editable state.
    if (item) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (verdict != GroupEditVerdict::Allowed) return false;
    core_.Sender.SendCmdRenameGroup(entry);
    if (item) {
        // Only this node's text changes; the node may be in the middle of its editor's commit.
        const std::string text = core_.UserStore.Read([&](auto&...) {
            // If the model has no such group, the counts in the text fall back to 0.
            const FriendGroupNode* node = model_.FindGroup(groupId);
            return GroupNodeText(entry.GroupName, node ? model_.OnlineCount(*node) : 0,
                                 node ? static_cast<int>(node->Friends.size()) : 0);
        });
        item->setData(0, kNameRole, Q(entry.GroupName));
        item->setText(0, Q(text));
    }
    return true;
}

bool TFriendTree::DeleteGroup(std::int16_t groupId) {
    TGroupEntry entry;
    const GroupEditVerdict verdict =
        core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, TUserGroup& groups) {
            // The store and the model are both counted and the larger number is used. With no
            // record in the group but 2 friends under its node, holding is 2, so the group is not
            // taken for empty.
            std::size_t holding = 0;
            for (int i = 0; i <= friends.LastIndex(); ++i) {
                if (friends.GetItem(i)->GroupID == groupId) ++holding;
            }
            if (const FriendGroupNode* node = model_.FindGroup(groupId))
                holding = std::max(holding, node->Friends.size());
            const GroupEditVerdict v = CheckDeleteGroup(groupId, holding, groups);
            if (v == GroupEditVerdict::Allowed) {
                // Copied before Remove, because the command sent below still needs the entry.
                entry = *groups.Find(groupId);
                groups.Remove(groupId);
                model_.RemoveGroupNode(groupId);
            }
            return v;
        });
    if (verdict == GroupEditVerdict::NotEmpty) {
        TfrmShowMessage::ShowMessageBox(QString::fromUtf8(
            kGroupNotEmptyText.data(), static_cast<int>(kGroupNotEmptyText.size())));
    }
    if (verdict != GroupEditVerdict::Allowed) return false;
    core_.Sender.SendCmdDeleteGroup(entry);
    expanded_.erase(groupId);
    Sync();
    return true;
}

bool TFriendTree::MoveFriend(std::uint32_t userId, std::int16_t groupId) {
    const bool moved = core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        TUserRecord* user = friends.Find(userId);
        if (!user || user->GroupID == groupId) return false;
        // The record gets its new group before AddFriendNode is called, since that call receives
        // the record and places the node by it.
        user->GroupID = groupId;
        model_.AddFriendNode(*user);
        return true;
    });
    if (!moved) return false;
    // The command carries the group id as an unsigned 16-bit number, so a negative id wraps: -2
    // goes out as 65534.
    core_.Sender.SendCmdMoveFriend(userId, static_cast<std::uint16_t>(groupId));
    Sync();
    return true;
}

// The target's kind decides the place. Dropping friend 7 on friend 9 in group 3 sets 7's group to
// 3 and puts it just before 9; dropping it on the node of group 3 puts it last there. Both checks
// come before the first change, so a refused drop leaves record and model as they were.
bool TFriendTree::DropFriend(std::uint32_t userId, QTreeWidgetItem* target) {
    const int kind = NodeKindOf(target);
    if (kind != GroupNode && kind != FriendNode) return false;
    std::int32_t oldGroup = 0;
    std::int16_t newGroup = 0;
    const bool dropped = core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        TUserRecord* user = friends.Find(userId);
        if (!user) return false;
        if (kind == GroupNode) {
            newGroup = GroupIdOf(target);
            if (!model_.FindGroup(newGroup)) return false;
        } else {
            const std::uint32_t targetId = NodeIdOf(target);
            const FriendGroupNode* node = model_.GroupOf(targetId);
            // A friend dropped on itself has no place to go, and a target outside the model names
            // no group.
            if (targetId == userId || !node) return false;
            newGroup = node->GroupID;
        }
        oldGroup = user->GroupID;
        user->GroupID = newGroup;
        if (kind == GroupNode) {
            model_.PlaceAtEnd(userId, newGroup);
        } else {
            model_.PlaceBefore(userId, NodeIdOf(target));
        }
        return true;
    });
    if (!dropped) return false;
    // Reordering inside one group stays local: the model changes, but no command is sent.
    if (newGroup != oldGroup)
        core_.Sender.SendCmdMoveFriend(userId, static_cast<std::uint16_t>(newGroup));
    // target is deleted here and must not be used afterwards.
    Sync();
    return true;
}

bool TFriendTree::DeleteFriend(std::uint32_t userId) {
    const bool removed = core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        // Remove fails for a user who is not in the friend list; then the model stays as it is and
        // no command is sent.
        if (!friends.Remove(userId)) return false;
        model_.RemoveFriendNode(userId);
        return true;
    });
    if (!removed) return false;
    core_.Sender.SendCmdDeleteFriend(userId);
    Sync();
    return true;
}

// --- drag and drop ------------------------------------------------------------------------------

std::optional<std::uint32_t> TFriendTree::DraggedFriend(const QMimeData* mime) const {
    // Exactly two parts, both numeric, are required. "4120:1001" yields 1001 in the process with
    // id 4120 and nothing in any other.
    if (!mime || !mime->hasFormat(kFriendMime)) return std::nullopt;
    const QList<QByteArray> parts = mime->data(kFriendMime).split(':');
    if (parts.size() != 2) return std::nullopt;
    bool pidOk = false;
    bool idOk = false;
    const qint64 pid = parts[0].toLongLong(&pidOk);
    const std::uint32_t userId = parts[1].toUInt(&idOk);
    if (!pidOk || !idOk || pid != QCoreApplication::applicationPid()) return std::nullopt;
    return userId;
}

// The caller owns the returned object until it hands it to a QDrag, which takes it over.
QMimeData* TFriendTree::MakeDragData(std::uint32_t userId) {
    auto* mime = new QMimeData;
    mime->setData(kFriendMime, QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                                   QByteArray::number(userId));
    return mime;
}

void TFriendTree::startDrag(Qt::DropActions) {
    const QTreeWidgetItem* item = currentItem();
    if (NodeKindOf(item) != FriendNode) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(MakeDragData(NodeIdOf(item)));
    // exec returns only when the drag is over. A drop on this tree has run Sync by then, so item
    // must not be touched after this call.
    drag->exec(Qt::MoveAction);
}

void TFriendTree::dragEnterEvent(QDragEnterEvent* event) {
    // Only the payload is checked on entry; dragMoveEvent judges the position as the pointer
    // moves.
    if (DraggedFriend(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFriendTree::dragMoveEvent(QDragMoveEvent* event) {
    const int kind = NodeKindOf(itemAt(event->position().toPoint()));
    if (DraggedFriend(event->mimeData()) && (kind == GroupNode || kind == FriendNode)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// The base class handler is not called, so Qt moves no items itself; the new order comes from
// DropFriend and its Sync.
void TFriendTree::dropEvent(QDropEvent* event) {
    const auto userId = DraggedFriend(event->mimeData());
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!userId || !DropFriend(*userId, target)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

}  // namespace kal
