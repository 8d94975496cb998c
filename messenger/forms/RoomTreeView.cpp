/*
 * Shows the engine's rooms as two levels, categories with rooms below them, and paints both kinds
 * of row itself. Rebuild throws all items away and makes them anew, so what must outlast it, the
 * open categories and those already met, lives in two sets of category keys. Room ids are stored
 * in the items as signed 64-bit numbers, with -1 for an unusable id, and both the lookup and the
 * double click rely on that.
 */
#include "messenger/forms/RoomTreeView.h"

#include <QPainter>

#include "messenger/core/RoomTree.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

using namespace treedraw;

constexpr int kPointSize = 8;
constexpr int kButtonLeft = 4;
constexpr int kCategoryIconLeft = 18;
constexpr int kRoomIconLeft = 24;
constexpr int kIconWidth = 16;
constexpr int kTextGap = 4;

QString KeyOf(const QTreeWidgetItem* item) { return item->data(0, kNameRole).toString(); }

}  // namespace

TRoomTreeView::TRoomTreeView(TChatIMCore& core, QWidget* parent)
    : QTreeWidget(parent), core_(core) {
    setObjectName("tvRoom");
    SetupContactTree(*this, kRowHeight, kPointSize);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (NodeKindOf(item) == CategoryNode) item->setExpanded(!item->isExpanded());
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { RoomDblClick(item); });
}

void TRoomTreeView::Rebuild() {
    // The user's folding is read back from the items before clear() destroys them. A category
    // missing from the new list keeps its key in expanded_, so it opens again if it returns.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = topLevelItem(i);
        if (category->isExpanded()) {
            expanded_.insert(KeyOf(category));
        } else {
            expanded_.erase(KeyOf(category));
        }
    }
    setUpdatesEnabled(false);
    clear();
    for (const TRoomNode& root : core_.Rooms.Roots()) {
        const QString key = Q(root.Data);
        auto* category = new QTreeWidgetItem(this);
        SetNode(category, CategoryNode, 0);
        category->setData(0, kNameRole, key);
        category->setText(0, Q(root.Text));
        category->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (const TRoomNode& room : root.Children) {
            auto* item = new QTreeWidgetItem(category);
            bool ok = false;
            const qulonglong id = Q(room.Data).toULongLong(&ok);
            // Text that is no number, or is above UINT32_MAX, becomes -1: "4294967296" gives -1,
            // while "4294967295" is kept as it is.
            SetNode(item, RoomNode, ok && id <= UINT32_MAX ? static_cast<qint64>(id) : -1);
            item->setData(0, kNameRole, Q(room.Data));
            item->setText(0, Q(room.Text));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        // The engine's Expanded counts only when the key is new. If the user folds a category that
        // came open, the next Rebuild erases its key above, insert reports it as known, and it
        // stays folded.
        if (known_.insert(key).second && root.Expanded) expanded_.insert(key);
        category->setExpanded(expanded_.count(key) > 0);
    }
    setUpdatesEnabled(true);
}

QTreeWidgetItem* TRoomTreeView::CategoryItem(const QString& key) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (KeyOf(topLevelItem(i)) == key) return topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem* TRoomTreeView::RoomItem(std::uint32_t roomId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem* room = category->child(j);
            // Compared in 64 bits, so the mark -1 cannot match room 4294967295. A room listed in
            // several categories gives its first item from the top.
            if (room->data(0, kIdRole).toLongLong() == static_cast<qint64>(roomId)) return room;
        }
    }
    return nullptr;
}

void TRoomTreeView::RoomDblClick(QTreeWidgetItem* item) {
    if (NodeKindOf(item) != RoomNode || !item->parent()) return;
    const qint64 id = item->data(0, kIdRole).toLongLong();
    // The test for negative ids must come before the cast, which would turn -1 into 4294967295. Id
    // 99998 is emitted, 99999 is not.
    if (id < 0 || id >= kEnterableRoomLimit) return;
    emit EnterRoom(static_cast<std::uint32_t>(id));
}

void TRoomTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const bool category = NodeKindOf(item) == CategoryNode;
    painter->save();
    painter->fillRect(row, Qt::white);
    painter->setFont(font());
    int left = row.left();
    if (category) {
        DrawExpandButton(*painter, row, left + kButtonLeft, item->isExpanded());
        left += kCategoryIconLeft;
        DrawCentred(*painter, row, left, CategoryIcon());
    } else {
        left += kRoomIconLeft;
        DrawCentred(*painter, row, left, RoomIcon());
    }
    // With the icon, text boxes start at 18 + 16 + 4 = 38 for a category and 24 + 16 + 4 = 44 for
    // a room.
    const int textLeft = left + kIconWidth + kTextGap;
    const int textWidth = painter->fontMetrics().horizontalAdvance(item->text(0));
    const QRect text(textLeft, row.top() + 3, textWidth + 6, row.height() - 6);
    if (selectionModel()->isSelected(index)) {
        painter->fillRect(text, OtherSelectFill());
        painter->setPen(OtherSelectOutline());
        // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by one to stay on the fill.
        painter->drawRect(text.adjusted(0, 0, -1, -1));
    }
    painter->setPen(TextColour());
    painter->drawText(text.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item->text(0));
    painter->restore();
}

}  // namespace kal
