#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/UserManage.h"

namespace kal::room {

// The pictures of an image list stored side by side in one bitmap, `size` pixels square, the
// top-left pixel's colour transparent. A missing file gives an empty list.
std::vector<QImage> LoadImageList(const QString& path, int size);

// The nodes of a member tree: pointers to records of the member list, which owns them.
class MemberNodeModel : public QAbstractListModel {
public:
    static constexpr int kRecordRole = Qt::UserRole;  // the record's address (quintptr)

    // The nodes of one id (the manager tree may show a member twice) and the order key the last
    // of them was placed by.
    struct Placed {
        int Nodes = 0;
        std::int16_t Key = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<TUserInfo_Chat*>& Nodes() const { return nodes_; }
    bool Has(std::uint32_t userId) const { return placed_.contains(userId); }
    // Nothing when the id has no node.
    const Placed* PlacedOf(std::uint32_t userId) const;
    void Insert(int row, TUserInfo_Chat* record, std::int16_t key);
    void RemoveAt(int row);
    void RemoveAll();
    void RepaintAll();
    // Between these (nested pairs count as one), rows inserted and removed are told to the
    // views once, at the end, as a new layout: the rows held by the views (the current, the
    // selected, the hot one) move with their nodes.
    void BeginBatch();
    void EndBatch();

private:
    // On a batch's first change.
    void HoldLayout();
    // Tells the views of the held changes, if any.
    void ReleaseLayout();

    std::vector<TUserInfo_Chat*> nodes_;
    QHash<std::uint32_t, Placed> placed_;  // by the nodes' ids
    int batchDepth_ = 0;
    bool layoutHeld_ = false;
    QModelIndexList heldIndexes_;  // the views' rows when the layout was held...
    std::vector<int> heldRows_;    // ...and where they are now (-1: removed)
};

// A member tree of the room window: its nodes, their order and their owner drawing. Which
// members it shows is the room window's answer to OnAddUser.
class TUserTreeView : public QTreeView, public TUserListView {
public:
    explicit TUserTreeView(QWidget* parent = nullptr);

    // --- the member list's calls (TUserListView) ---
    void AddNode(TUserInfo_Chat* record) override;
    void AddOrCheck(TUserInfo_Chat* record) override;
    void RemoveNode(std::uint32_t userId) override;
    void Clear() override;
    bool HasNode(const TUserInfo_Chat& record) const override;
    void Repaint() override;
    void BeginBatch() override { model_.BeginBatch(); }
    void EndBatch() override { model_.EndBatch(); }

    // Searching from the last node backwards, the member's node is focused, selected and
    // scrolled into view.
    void LocateUser(std::uint32_t userId);

    int NodeCount() const;
    const TUserInfo_Chat* NodeAt(int row) const;
    std::vector<std::uint32_t> NodeIds() const;
    // Whether the nodes stand in the tree's order (GoesBefore) of their records as they are.
    bool NodesInOrder() const { return inOrder_; }
    // The screen rectangle of the member's row, empty when he has no node.
    QRect NodeRect(std::uint32_t userId) const;

    // --- properties ---
    bool AddUserSort = true;  // insert at the sorted place (else append)
    bool HeadSort = false;    // kept for the form's settings; the drawing does not use it
    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    std::vector<QImage> MicImgList;  // microphone and status pictures
    // The folder of the member pictures, ending with '/'.
    void SetPathRes(const QString& folder);
    const QString& PathRes() const { return pathRes_; }

    // --- events, raised only when set ---
    std::function<void(std::uint32_t userId)> OnSelectUser;                 // left click
    std::function<void(std::uint32_t userId, int x, int y)> OnOperateUser;  // right click
    std::function<void(std::uint32_t userId, int count, bool& canAdd)> OnAddUser;
    std::function<void(int newCount)> OnUserCountChange;

    // A picture of the member folder (PathRes + name), read once; null when missing.
    QImage Picture(const QString& name) const;
    // The member's level picture: PathRes + his level name + ".bmp", else PathRes + "默认.bmp".
    QImage LevelPicture(const TUserInfo_Chat& record) const;

protected:
    // The row before which the record goes, or -1 for the end: before the first node it goes
    // before.
    virtual int InsertPosition(const TUserInfo_Chat& record) const;
    // The tree's order: MemberTreeBefore.
    virtual bool GoesBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) const;
    // The part of a record that GoesBefore reads and that may change under its node.
    virtual std::int16_t OrderKey(const TUserInfo_Chat& record) const;
    const std::vector<TUserInfo_Chat*>& Nodes() const { return model_.Nodes(); }

    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int RowOf(std::uint32_t userId) const;
    bool AskAdd(const TUserInfo_Chat& record) const;
    void CountChanged();
    // A record shown already whose order key is not the one its node was placed by: the nodes
    // are no longer known to be in order.
    void NoteKeyOf(const TUserInfo_Chat& record);
    void Insert(int row, TUserInfo_Chat* record);
    void RemoveAt(int row);

    MemberNodeModel model_;
    // While the nodes are in order, a sorted place is found by halving; a record whose key
    // changed under its node (it keeps its place), or a node placed out of order, ends that,
    // and the place is searched node by node as before, until the tree is emptied.
    bool inOrder_ = true;
    int rowHeight_ = 18;
    QString pathRes_;
    mutable std::map<QString, QImage> pictures_;
    mutable std::map<std::string, QImage> levelPictures_;  // by the record's level name
};

class TRoomContext;

// The room window's three member trees and what each shows: all members the viewer may see
// (tab "朋友"), managers (tab "管理"), the microphone queue (tab "麦序").
enum class MemberTreeKind { All, Managers, Queue };
// Wires a tree as the room window does: OnAddUser answers by the kind's rule and the search
// text (asked at each check), OnUserCountChange sets the tab caption ("朋友(%d)"...). The tree
// is registered with the room's member list.
void BindMemberTree(TUserTreeView& tree, TRoomContext& ctx, MemberTreeKind kind,
                    std::function<std::string()> searchText,
                    std::function<void(const QString& caption)> setCaption);

// Draws a row of a member tree as the room shows it.
class MemberRowDelegate : public QStyledItemDelegate {
public:
    explicit MemberRowDelegate(TUserTreeView& tree);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TUserTreeView& tree_;
};

}  // namespace kal::room
