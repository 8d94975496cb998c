#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

#include "messenger/core/ContactTreeModel.h"

namespace kal {
class TChatIMCore;
}

class QAction;
class QMenu;
class QPainter;
class QTreeWidget;
class QTreeWidgetItem;

// What the contact trees of the main window share: the pictures of the program folder, the
// owner drawing of a contact row, the row delegate, the hot-row tracking and the friend menu.
namespace kal::treedraw {

// Item data of the trees' nodes.
inline constexpr int kKindRole = Qt::UserRole;      // NodeKind
inline constexpr int kIdRole = Qt::UserRole + 1;    // group, user, crowd or room id
inline constexpr int kNameRole = Qt::UserRole + 2;  // a group's name without its counts

enum NodeKind {
    GroupNode = 0,
    FriendNode = 1,
    CrowdNode = 2,
    MemberNode = 3,
    CategoryNode = 4,
    RoomNode = 5
};

int NodeKindOf(const QTreeWidgetItem* item);
std::uint32_t NodeIdOf(const QTreeWidgetItem* item);
void SetNode(QTreeWidgetItem* item, NodeKind kind, qint64 id);

// Colours of the trees (the form resource gives them as $BBGGRR).
inline QColor TextColour() { return QColor(0x07, 0x1E, 0x81); }          // $811E07
inline QColor FriendSelectFill() { return QColor(0xEC, 0xFB, 0xFB); }    // $FBFBEC
inline QColor FriendHotOutline() { return QColor(0x57, 0x94, 0xD2); }    // $D29457
inline QColor OtherSelectFill() { return QColor(0xD4, 0xF1, 0xFB); }     // $FBF1D4
inline QColor OtherSelectOutline() { return QColor(0x67, 0xA5, 0xBB); }  // $BBA567

inline constexpr int kHeadSize = 20;  // HeadList20

// Pictures of the program folder's picture folder, read once per file. A missing file gives a
// null image; the drawing then shows a neutral placeholder.
QImage Head20(int headId);           // HeadList20: Picture/Head/<n>.png at 20 x 20
QImage StateMask(int index);         // ImageMask: Picture/State/mask<n>.png (0 away, 1 hidden)
QImage Diamond(int index);           // DiamondList: Picture/Diamond/<n>.png
QImage CrowdIcon();                  // CROWD_ICO: Picture/Tree/crowd.png
QImage ExpandButton(bool expanded);  // Picture/Tree/expand.png, collapse.png
QImage CategoryIcon();               // Picture/Tree/category.png
QImage RoomIcon();                   // Picture/Tree/room.png

// A copy with every pixel turned into its grey value, as offline heads are drawn.
QImage GreyCopy(const QImage& image);

// What a contact row shows, copied out of the user record under the user store's lock.
struct ContactLook {
    QString Text;
    int HeadID = 0;
    std::uint8_t Status = 3;
    std::int32_t BlinkPhase = 0;
    std::int32_t CoinBalance = 0;
};

// How a contact shows: the friend's (else the stored user's) record, read through the user
// store, the blink phase only while the contact has unread messages. An unknown user shows
// the id, offline.
ContactLook LookOfUser(TChatIMCore& core, std::uint32_t userId);

// The head at `topLeft` (before the blink shift): plain when online, with the away mark when
// away, grey when hidden or offline.
void DrawHead(QPainter& p, QPoint topLeft, const ContactLook& look);

enum class Highlight { None, Selected, Hot, SelectedFocused };

// A contact row of the friend, recent or crowd tree: highlight, head picture vertically
// centred at `headLeft`, the text beside it and the diamond 22 pixels from the right edge.
// `friendTree` picks the friend tree's highlight colours.
void DrawContactRow(QPainter& p, const QRect& row, int headLeft, const ContactLook& look,
                    Highlight highlight, bool friendTree);

// The fill and outline of a highlighted row.
void DrawHighlight(QPainter& p, const QRect& rect, Highlight highlight, bool friendTree);

// The expand button of a root node at x = left, vertically centred; a plain triangle when the
// picture is missing.
void DrawExpandButton(QPainter& p, const QRect& row, int left, bool expanded);

// An image drawn vertically centred in `row` at x = left, shifted by (dx, dy).
void DrawCentred(QPainter& p, const QRect& row, int left, const QImage& image, int dx = 0,
                 int dy = 0);

// The highlight of a row: selected (with the focus) or under the mouse.
Highlight RowHighlight(const QTreeWidget& tree, const QModelIndex& index, const QModelIndex& hot);

// The common look of a contact tree: white, the tree text colour, the font size (0 keeps the
// window's), no indentation or branch lines (the rows draw their own), fixed row heights.
void SetupContactTree(QTreeWidget& tree, int rowHeight, int pointSize);

// Rows are drawn by their tree; the delegate gives their height and edits group names: the
// editor starts with the name (kNameRole) and hands the edited text to OnEdited instead of
// writing it into the item.
class TreeRowDelegate : public QStyledItemDelegate {
public:
    TreeRowDelegate(int rowHeight, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    std::function<void(const QModelIndex& index, const QString& text)> OnEdited;

private:
    int rowHeight_;
};

// Follows the row under the mouse of a tree's viewport and repaints the rows it leaves and
// enters.
class HotTracker : public QObject {
public:
    explicit HotTracker(QTreeWidget& tree);
    QModelIndex Hot() const { return hot_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHot(const QModelIndex& index);

    QTreeWidget& tree_;
    QPersistentModelIndex hot_;
};

// The friend menu (pupmFriend) of the friend and recent-contact trees.
struct FriendMenu {
    QMenu* Menu = nullptr;
    QAction* ChatSingle = nullptr;    // tmChatSingle "发送消息"
    QAction* ChatMulti = nullptr;     // tmChatMulti "加入多人聊天"
    QAction* QuestRoom = nullptr;     // tmQuestRoom "邀请进入房间"
    QAction* FriendInfo = nullptr;    // tmFriendInfo "查看资料"
    QAction* ChatHistory = nullptr;   // tmChatHistory "聊天记录"
    QAction* ChangeName = nullptr;    // tmChangeName "修改别名"
    QAction* DeleteFriend = nullptr;  // "删除好友"
    QMenu* MoveFriend = nullptr;      // tmMoveFriend "把好友移动到..."
    QAction* MoveFriendItem = nullptr;

    void Show(const FriendMenuItems& items);
};
FriendMenu MakeFriendMenu(QWidget* parent);

}  // namespace kal::treedraw
