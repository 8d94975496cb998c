/*
 * Draws contact rows and supplies the behaviour that several trees share. A tree is prepared by
 * SetupContactTree, its items are tagged with a kind and an id, and at paint time the id is turned
 * into a ContactLook that DrawContactRow paints in layers: highlight, head, text, diamond. The
 * delegate paints nothing itself and only sizes rows and handles the name editor. HotTracker
 * watches the viewport and requests repaints, while the tree's own drawing decides what a hot row
 * looks like.
 */
#include "messenger/forms/ContactTreeParts.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>

#include "messenger/chat/ChatPictures.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/ContactTreeModel.h"
#include "messenger/core/UserRecord.h"
#include "platform/ui/QtText.h"

namespace kal::treedraw {
namespace {

constexpr int kMaskSize = 10;  // the away mark stays inside a 20-pixel head
// A 10-pixel mark at this offset covers x 4 to 13 and y 10 to 19 of the head, so it ends exactly
// on the head's bottom edge.
constexpr QPoint kMaskOffset{4, 10};
constexpr int kTextGap = 6;
constexpr int kDiamondFromRight = 22;

// Pictures of the program folder, read once per path (a test may switch folders); heads are
// shared with the conversation windows.
QImage Picture(const QString& relative, QSize size = {}) { return ProgramPicture(relative, size); }
QImage PlaceholderHead() { return PlaceholderHead20(); }

}  // namespace

QImage Head20(int headId) { return HeadPicture20(headId); }
QImage StateMask(int index) {
    return Picture(QString("Picture/State/mask%1.png").arg(index), QSize(kMaskSize, kMaskSize));
}
QImage Diamond(int index) { return Picture(QString("Picture/Diamond/%1.png").arg(index)); }
QImage CrowdIcon() { return Picture("Picture/Tree/crowd.png"); }
QImage ExpandButton(bool expanded) {
    return Picture(expanded ? "Picture/Tree/collapse.png" : "Picture/Tree/expand.png");
}
QImage CategoryIcon() { return Picture("Picture/Tree/category.png"); }
QImage RoomIcon() { return Picture("Picture/Tree/room.png"); }

QImage GreyCopy(const QImage& image) { return GreyImage(image); }

ContactLook LookOfUser(TChatIMCore& core, std::uint32_t userId) {
    ContactLook look;
    look.Text = QString::number(userId);
    std::optional<TUserRecord> user = core.UserStore.FindFriend(userId);
    // The friend record wins over the general one; if neither exists, the id set above and the
    // defaults of ContactLook remain.
    if (!user) user = core.UserStore.FindUser(userId);
    if (user) {
        look.Text = Q(FriendDisplayName(*user, core.ChatCFG.DispNickName));
        look.HeadID = user->HeadID;
        look.Status = user->Status;
        look.BlinkPhase = user->BlinkPhase;
        look.CoinBalance = user->CoinBalance;
    }
    // A phase left over from messages read since is not shown.
    if (look.BlinkPhase != 0 && !core.PendingSenders.Contains(userId)) look.BlinkPhase = 0;
    return look;
}

void DrawHead(QPainter& p, QPoint topLeft, const ContactLook& look) {
    const PixelOffset shift = HeadBlinkOffset(look.BlinkPhase);
    // The away mark is placed from this shifted point too, so head and mark move together while
    // blinking.
    const QPoint at = topLeft + QPoint(shift.dx, shift.dy);
    QImage head = Head20(look.HeadID);
    if (head.isNull()) head = PlaceholderHead();
    if (look.Status == kStatusHidden || look.Status == kStatusOffline) {
        p.drawImage(at, GreyCopy(head));
        return;
    }
    p.drawImage(at, head);
    if (look.Status == kStatusAway) {
        const QImage mask = StateMask(0);
        if (!mask.isNull()) p.drawImage(at + kMaskOffset, mask);
    }
}

// The two styles treat the states differently. In the friend tree each highlighted state is filled
// and only Hot gets an outline. In the others Hot draws nothing, Selected is filled, and
// SelectedFocused is filled and outlined. The painter's pen and brush stay changed afterwards, so
// callers set their own before drawing on.
void DrawHighlight(QPainter& p, const QRect& rect, Highlight highlight, bool friendTree) {
    if (highlight == Highlight::None) return;
    // A one-pixel outline extends one pixel beyond its rectangle to the right and bottom. For a
    // 200 x 22 row the rectangle becomes 199 x 21 and the outline fills the row exactly, without
    // spilling into the next one.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    if (friendTree) {
        p.fillRect(rect, FriendSelectFill());
        if (highlight != Highlight::Hot) return;
        p.setPen(FriendHotOutline());
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        return;
    }
    if (highlight == Highlight::Hot) return;
    p.fillRect(rect, OtherSelectFill());
    if (highlight != Highlight::SelectedFocused) return;
    p.setPen(OtherSelectOutline());
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void DrawCentred(QPainter& p, const QRect& row, int left, const QImage& image, int dx, int dy) {
    if (image.isNull()) return;
    // A 16-pixel image in a 22-pixel row starts 3 pixels down. An image taller than the row gives
    // a negative offset and overhangs at both ends.
    const int top = row.top() + (row.height() - image.height()) / 2;
    p.drawImage(QPoint(left + dx, top + dy), image);
}

void DrawExpandButton(QPainter& p, const QRect& row, int left, bool expanded) {
    const QImage button = ExpandButton(expanded);
    if (!button.isNull()) {
        DrawCentred(p, row, left, button);
        return;
    }
    // The fallback triangle is centred 6 pixels right of `left`. It points down when expanded and
    // right when collapsed; with left = 4 the expanded one spans x 6 to 14.
    const int cx = left + 6;
    const int cy = row.center().y();
    const QPolygon triangle =
        expanded ? QPolygon({QPoint(cx - 4, cy - 2), QPoint(cx + 4, cy - 2), QPoint(cx, cy + 3)})
                 : QPolygon({QPoint(cx - 2, cy - 4), QPoint(cx + 3, cy), QPoint(cx - 2, cy + 4)});
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(TextColour());
    p.drawPolygon(triangle);
    p.restore();
}

void DrawContactRow(QPainter& p, const QRect& row, int headLeft, const ContactLook& look,
                    Highlight highlight, bool friendTree) {
    DrawHighlight(p, row, highlight, friendTree);
    const int headTop = row.top() + (row.height() - kHeadSize) / 2;
    DrawHead(p, QPoint(headLeft, headTop), look);

    // A negative index means no diamond, and the text may then use that space as well.
    const int diamond = DiamondIndex(look.CoinBalance);
    const int diamondLeft = row.right() - kDiamondFromRight;
    const int textLeft = headLeft + kHeadSize + kTextGap;
    // For a row from x = 0 that is 200 wide, right() is 199 and the diamond starts at 177. With
    // headLeft = 20 the text starts at 46 and gets 129 pixels beside a diamond, or 151 without
    // one. The clamp to 0 below covers rows too narrow for any text.
    const int textRight = diamond >= 0 ? diamondLeft - 2 : row.right() - 2;
    p.setPen(TextColour());
    const QRect textRect(textLeft, row.top(), std::max(0, textRight - textLeft), row.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(look.Text, Qt::ElideRight, textRect.width()));
    if (diamond >= 0) DrawCentred(p, row, diamondLeft, Diamond(diamond));
}

// No item gives -1, which matches no NodeKind. An item never passed to SetNode reads as 0, the
// same as GroupNode, so tag each item before its kind is asked.
int NodeKindOf(const QTreeWidgetItem* item) { return item ? item->data(0, kKindRole).toInt() : -1; }

std::uint32_t NodeIdOf(const QTreeWidgetItem* item) {
    // Ids are stored as 64-bit values, so those above the signed 32-bit range survive the round
    // trip.
    return item ? static_cast<std::uint32_t>(item->data(0, kIdRole).toLongLong()) : 0;
}

void SetNode(QTreeWidgetItem* item, NodeKind kind, qint64 id) {
    item->setData(0, kKindRole, static_cast<int>(kind));
    item->setData(0, kIdRole, id);
}

// Selection takes precedence: a selected row under the mouse is never reported as Hot. An invalid
// `hot` index matches no real row, so a tree without hot tracking can pass an empty one.
Highlight RowHighlight(const QTreeWidget& tree, const QModelIndex& index, const QModelIndex& hot) {
    const bool selected = tree.selectionModel() && tree.selectionModel()->isSelected(index);
    if (selected) {
        const bool focused = tree.hasFocus() && tree.currentIndex() == index;
        return focused ? Highlight::SelectedFocused : Highlight::Selected;
    }
    return index == hot ? Highlight::Hot : Highlight::None;
}

void SetupContactTree(QTreeWidget& tree, int rowHeight, int pointSize) {
    tree.setHeaderHidden(true);
    tree.setColumnCount(1);
    tree.setIndentation(0);
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);
    // Qt would otherwise toggle a node on a double click by itself, on top of whatever a tree's
    // own click handlers do.
    tree.setExpandsOnDoubleClick(false);
    // Without triggers an editor opens only when code asks for it explicitly.
    tree.setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree.setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, move events arrive only while a button is held, and HotTracker would miss
    // plain hovering.
    tree.setMouseTracking(true);
    // The view does not take ownership of a delegate; the tree as its parent deletes it.
    tree.setItemDelegate(new TreeRowDelegate(rowHeight, &tree));
    QPalette pal = tree.palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, TextColour());
    tree.setPalette(pal);
    if (pointSize > 0) {
        QFont f = tree.font();
        f.setPointSize(pointSize);
        tree.setFont(f);
    }
}

TreeRowDelegate::TreeRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

QSize TreeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight_};
}

void TreeRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The role is read instead of the display text so that the counts shown with a group's
        // name do not end up in the editor.
        line->setText(index.data(kNameRole).toString());
        line->selectAll();
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TreeRowDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                   const QModelIndex& index) const {
    const auto* line = qobject_cast<QLineEdit*>(editor);
    // The model is left untouched, so the handler has to store and show the new name. With no
    // handler set, the edit is dropped.
    if (line && OnEdited) OnEdited(index, line->text());
}

void TreeRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
    constexpr int kTextLeft = 18;  // where a group's name starts
    // A 200 x 22 row gives an editor of 180 x 18 pixels.
    editor->setGeometry(option.rect.adjusted(kTextLeft, 2, -2, -2));
}

HotTracker::HotTracker(QTreeWidget& tree) : QObject(&tree), tree_(tree) {
    // In a scroll area the mouse events go to the viewport, so a filter on the tree itself would
    // not see them.
    tree.viewport()->installEventFilter(this);
}

void HotTracker::SetHot(const QModelIndex& index) {
    if (index == hot_) return;
    // Copied before hot_ is overwritten, since both the row left and the row entered need a
    // repaint. The persistent index follows its row when others are inserted or removed, and
    // becomes invalid when its own row goes.
    const QModelIndex old = hot_;
    hot_ = index;
    // Rows are drawn across the whole width, whatever the item's own rectangle.
    const auto repaintRow = [this](const QModelIndex& row) {
        if (!row.isValid()) return;
        const QRect r = tree_.visualRect(row);
        tree_.viewport()->update(QRect(0, r.top(), tree_.viewport()->width(), r.height()));
    };
    repaintRow(old);
    repaintRow(index);
}

bool HotTracker::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        // Below the last row indexAt returns an invalid index, which clears the hot row just as
        // leaving the viewport does.
        SetHot(tree_.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (event->type() == QEvent::Leave) {
        SetHot({});
    }
    // The event is only observed; returning true would keep it from the tree and break clicking
    // and selecting.
    return false;
}

// FriendInfo and ChatHistory are not touched here, so their visibility does not depend on `items`.
void FriendMenu::Show(const FriendMenuItems& items) {
    ChatSingle->setVisible(items.SendMessage);
    ChatMulti->setVisible(items.ChatMulti);
    QuestRoom->setVisible(items.QuestRoom);
    ChangeName->setVisible(items.ChangeName);
    DeleteFriend->setVisible(items.DeleteFriend);
    // The submenu is hidden through its action, because setVisible on the QMenu itself would show
    // or hide the popup window.
    MoveFriendItem->setVisible(items.MoveFriend);
}

// The result holds plain pointers that can be copied freely; the objects belong to the menu, and
// the menu to `parent`, so the pointers must not be used after that widget is gone.
FriendMenu MakeFriendMenu(QWidget* parent) {
    FriendMenu m;
    m.Menu = new QMenu(parent);
    m.Menu->setObjectName("pupmFriend");
    const auto add = [&m](const char* name, const QString& caption) {
        QAction* a = m.Menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    m.ChatSingle = add("tmChatSingle", "发送消息");
    m.ChatMulti = add("tmChatMulti", "加入多人聊天");
    m.QuestRoom = add("tmQuestRoom", "邀请进入房间");
    m.Menu->addSeparator();
    m.FriendInfo = add("tmFriendInfo", "查看资料");
    m.ChatHistory = add("tmChatHistory", "聊天记录");
    m.Menu->addSeparator();
    m.ChangeName = add("tmChangeName", "修改别名");
    m.DeleteFriend = add("tmDeleteFriend", "删除好友");
    m.MoveFriend = new QMenu("把好友移动到...", m.Menu);
    m.MoveFriend->setObjectName("tmMoveFriend");
    m.MoveFriendItem = m.Menu->addMenu(m.MoveFriend);
    return m;
}

}  // namespace kal::treedraw
