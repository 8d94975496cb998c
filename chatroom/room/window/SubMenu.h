#pragma once

#include <QMenu>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "chatroom/room/RoomMemberView.h"

class QAction;

namespace kal::room {

// The member menu of the trees and the microphone panels: one item per SubMenuEnum value in
// the menu's order, and the four queue moves under "调整麦序". It only shows what the room
// window sets (captions, enabled, visible) and reports clicks for the member it is open for.
class TSubMenu : public QMenu {
public:
    explicit TSubMenu(QWidget* parent = nullptr);

    // The member the menu is open for.
    std::uint32_t UserID = 0;
    // An item clicked: (menu, UserID, the item's value).
    std::function<void(TSubMenu* sender, std::uint32_t userId, SubMenuEnum item)> MenuEvent;
    // A queue item clicked: (menu, UserID, the item's caption).
    std::function<void(TSubMenu* sender, std::uint32_t userId, const std::string& caption)>
        MicOrderMenuEvent;

    // The item's first caption, or the second when `second`.
    void SetItemCaption(SubMenuEnum item, bool second);
    void SetItemEnabled(SubMenuEnum item, bool enabled);
    void SetItemVisible(SubMenuEnum item, bool visible);

    QAction* Item(SubMenuEnum item) const { return items_[item]; }
    QAction* QueueItem(std::size_t index) const { return queueItems_[index]; }

private:
    std::array<QAction*, kSubMenuCount> items_{};
    std::array<QAction*, kQueueMenuCaptions.size()> queueItems_{};
};

}  // namespace kal::room
