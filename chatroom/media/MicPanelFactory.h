#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "chatroom/media/kalAVRecv.h"
#include "chatroom/room/RoomMedia.h"

namespace kal::room {

// The room window's maker of microphone panels: TkalAVRecv widgets with the window as parent.
// The window places and skins each new panel in the two hooks; a freed panel is hidden at once
// and deleted when control is back in the event loop, so that a panel may be freed from inside
// one of its own events.
class TkalMicPanelFactory final : public TMicPanelFactory {
public:
    explicit TkalMicPanelFactory(QWidget* parent) : parent_(parent) {}

    TRoomMicPanel* CreateSlotPanel(int slot) override;
    TRoomMicPanel* CreatePrivatePanel(std::uint32_t userId) override;
    void FreePanel(TRoomMicPanel* panel) override;

    std::function<void(TkalAVRecv& panel, int slot)> OnSlotPanelCreated;
    std::function<void(TkalAVRecv& panel, std::uint32_t userId)> OnPrivatePanelCreated;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kal::room
