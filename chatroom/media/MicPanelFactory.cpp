/*
 * Makes named microphone panels for slots and user ids, lets a hook finish each one before it is
 * returned, and disposes of them through the event loop.
 */
#include "chatroom/media/MicPanelFactory.h"

namespace kal::room {

TRoomMicPanel* TkalMicPanelFactory::CreateSlotPanel(int slot) {
    auto* panel = new TkalAVRecv(parent_);
    panel->setObjectName(QString("MicPanel%1").arg(slot));
    if (OnSlotPanelCreated) OnSlotPanelCreated(*panel, slot);
    return panel;
}

TRoomMicPanel* TkalMicPanelFactory::CreatePrivatePanel(std::uint32_t userId) {
    auto* panel = new TkalAVRecv(parent_);
    panel->setObjectName(QString("PrivatePanel%1").arg(userId));
    if (OnPrivatePanelCreated) OnPrivatePanelCreated(*panel, userId);
    return panel;
}

void TkalMicPanelFactory::FreePanel(TRoomMicPanel* panel) {
    // Null or a panel of another kind is ignored.
    auto* widget = dynamic_cast<TkalAVRecv*>(panel);
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

}  // namespace kal::room
