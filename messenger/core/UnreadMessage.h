#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/DateTime.h"

namespace kal {

// One stored message as a chat window appends it to its transcript.
struct TUnreadMessage {
    std::uint32_t SenderID = 0;
    std::string SenderName;
    std::string Text;  // the chat panel's HTML
    TDateTime Time = 0;
    bool OwnMessage = false;  // sent by the own user (an automatic reply sent without a window)
    // An own message that the channel gave up while its window was closed: shown marked.
    bool NotDelivered = false;

    bool operator==(const TUnreadMessage&) const = default;
};

// Unread messages handed to a window that shows them before they are marked read.
struct TUnreadBatch {
    std::vector<TUnreadMessage> Messages;
    std::int64_t LastKey = 0;  // of the last stored row handed out; 0 for none
};

}  // namespace kal
