#pragma once

#include "messenger/core/DeliveryTracker.h"

namespace kal {

class TkalChatMngSingle;

// Shows an own message that the channel gave up in the partner's open one-to-one or temporary
// window, which flashes unless it is active. False when the partner has no window open.
bool ShowNotDelivered(const TSentChatMessage& message);

// In this panel's transcript: the message's line is marked as not delivered, or, when the
// transcript does not hold it (the window opened after it was sent), the message is shown
// again with its own time, marked.
void ShowNotDelivered(TkalChatMngSingle& panel, const TSentChatMessage& message);

// Marks the message appended last to the panel's transcript as not delivered.
void MarkLastNotDelivered(TkalChatMngSingle& panel);

}  // namespace kal
