#pragma once

#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <set>

#include "messenger/core/ChatIMCore.h"
#include "messenger/forms/ContactTreeParts.h"

namespace kal {

// The room tree of the main window (tvRoom): the chat-room categories with their rooms and
// the favourite rooms, from the engine's room tree. Main thread only.
class TRoomTreeView : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 25;
    // Rooms from this id on cannot be entered from the tree.
    static constexpr std::uint32_t kEnterableRoomLimit = 99999;

    TRoomTreeView(kal::TChatIMCore& core, QWidget* parent = nullptr);

    // Shows the engine's room tree (its Rooms) again, keeping which categories are expanded.
    void Rebuild();

    QTreeWidgetItem* CategoryItem(const QString& key) const;
    QTreeWidgetItem* RoomItem(std::uint32_t roomId) const;

signals:
    // A double click on a room whose id is below kEnterableRoomLimit.
    void EnterRoom(std::uint32_t roomId);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    void RoomDblClick(QTreeWidgetItem* item);

    TChatIMCore& core_;
    std::set<QString> expanded_;
    std::set<QString> known_;  // categories shown before: their expansion is the user's
};

}  // namespace kal
