#pragma once

#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <set>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ContactTreeModel.h"
#include "messenger/forms/ContactTreeParts.h"

class QMenu;
class QMimeData;

namespace kal {

// The friend tree of the main window (tvFriend): the friend groups with their friends, drawn
// by hand, with the group edits, moving and deleting friends, drag and drop and the menus.
// Edits change the engine's stores through its user store and send their commands through
// its sender. Main thread only; no call may come from inside a Read or an Edit of the user
// store nor while the caller holds PendingLock.
class TFriendTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;

    TFriendTree(kal::TChatIMCore& core, QWidget* parent = nullptr);

    // Group nodes from the engine's groups (new groups first, default group first, strangers
    // and blacklist last), friend nodes from its friend list.
    void RebuildGroups();
    void RebuildFriends();
    // A friend's status changed (the engine stored it): the node moves within its group.
    void FriendStatusChanged(std::uint32_t userId);
    // One tick of the unread-message blinking: every friend with unread messages advances its
    // blink phase, the others rest; the tree repaints. The recent-contact tree shows the same
    // phases, so only this tree advances them.
    void Blink();
    // Every group node loses its friends (before the cached friends are loaded).
    void ClearFriends();

    // --- commands of the menus and of editing ---
    // "添加分组": a new group "新分组" (10055), placed above the strangers; its name editing
    // starts. Nothing when no group id is free.
    void AddGroup();
    // "重命名": starts editing a group's name.
    void ModifyGroup(std::int16_t groupId);
    // The edited name: refused for the reserved name "好友" and for the stranger and blacklist
    // groups (nothing changes, nothing is sent); otherwise renamed and 10054 sent.
    bool RenameGroup(std::int16_t groupId, const QString& name);
    // "删除分组": a group still holding friends is refused with a message; the default,
    // stranger and blacklist groups are refused silently; otherwise 10053 and the group goes.
    bool DeleteGroup(std::int16_t groupId);
    // The move menu: a friend goes to another group (10063) and is placed by its status.
    bool MoveFriend(std::uint32_t userId, std::int16_t groupId);
    // A drop of a dragged friend on a group node (last child) or on a friend node (just
    // before it, in its group); 10063 when the group changes.
    bool DropFriend(std::uint32_t userId, QTreeWidgetItem* target);
    // What a dragged friend carries (taken only by a tree of this process).
    static QMimeData* MakeDragData(std::uint32_t userId);
    // "删除好友": 10051; the friend leaves the friend list (the user store keeps the record).
    bool DeleteFriend(std::uint32_t userId);

    // The menu a right click on `item` pops up (pupmSpace, pupmGroup or pupmFriend), prepared
    // for that item; nullptr when it shows none.
    QMenu* MenuFor(QTreeWidgetItem* item);

    QTreeWidgetItem* GroupItem(std::int16_t groupId) const;
    QTreeWidgetItem* FriendItem(std::uint32_t userId) const;
    std::optional<std::uint32_t> SelectedFriend() const;
    const FriendTreeModel& Model() const { return model_; }

signals:
    // A double click or "发送消息" on a friend who is not blacklisted. Strangers (group -2)
    // are meant for the temporary chat window, everyone else for the one-to-one window.
    void OpenChat(std::uint32_t userId);
    void ShowUserInfo(std::uint32_t userId);
    // "加入多人聊天", "邀请进入房间", "聊天记录", "用户查找".
    void ChatMulti(std::uint32_t userId);
    void InviteToRoom(std::uint32_t userId);
    void ShowChatHistory();
    void FindUser();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Makes the widget's items follow the model, keeping expansion, selection and scrolling.
    void Sync();
    void SendMessageExecute(QTreeWidgetItem* item);
    void BuildMenus();
    void FillMoveMenu(std::uint32_t userId);
    std::optional<std::uint32_t> DraggedFriend(const QMimeData* mime) const;

    TChatIMCore& core_;
    FriendTreeModel model_;
    std::set<std::int16_t> expanded_;  // groups the user opened, also while they have no node
    treedraw::HotTracker* hot_ = nullptr;
    QMenu* pupmSpace_ = nullptr;
    QMenu* pupmGroup_ = nullptr;
    treedraw::FriendMenu pupmFriend_;
    std::int16_t menuGroup_ = 0;
    std::uint32_t menuFriend_ = 0;
};

}  // namespace kal
