#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <optional>

#include "messenger/core/ChatIMCore.h"
#include "messenger/forms/ContactTreeParts.h"

class QMenu;

namespace kal {

// The recent-contact tree of the main window (tvFriend_Recently): the engine's recent contacts,
// newest first, drawn like the friend tree's friends. Main thread only; no call may come from
// inside a Read or an Edit of the user store nor while the caller holds PendingLock.
class TRecentTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;

    TRecentTree(kal::TChatIMCore& core, QWidget* parent = nullptr);

    // Shows the engine's recent contacts (its Recent) again.
    void Rebuild();
    // Repaints the blinking heads; the friend tree advances the phases.
    void Blink();

    // The friend menu for a right click on `item` (without alias, delete and move items);
    // nullptr on empty space.
    QMenu* MenuFor(QTreeWidgetItem* item);
    QTreeWidgetItem* ContactItem(std::uint32_t userId) const;
    std::optional<std::uint32_t> SelectedContact() const;

signals:
    // A double click or "发送消息" on a contact who is not blacklisted.
    void OpenChat(std::uint32_t userId);
    void ShowUserInfo(std::uint32_t userId);
    void ChatMulti(std::uint32_t userId);
    void InviteToRoom(std::uint32_t userId);
    void ShowChatHistory();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OpenChatWith(std::uint32_t userId);

    TChatIMCore& core_;
    treedraw::FriendMenu pupmFriend_;
    std::uint32_t menuContact_ = 0;
};

}  // namespace kal
