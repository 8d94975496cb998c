#pragma once

#include <cstdint>
#include <vector>

#include "messenger/core/UnreadMessage.h"

namespace kal {

class TChatIMCore;
class TdatChatIM;
class TPendingSenders;
class TCrowdManage;

// The partner's unread one-to-one messages, oldest first, for the partner's window to append
// (AddChatMessage with 3D emoticons shown). The partner leaves the pending senders first; the
// rows handed out become read, so a second call gives only what arrived since. Messages that
// the store could not write come from memory after the stored ones; nothing (and a trace line)
// when the store cannot be read and holds nothing.
std::vector<TUnreadMessage> LoadUnreadMessages(TPendingSenders& pending, TdatChatIM& history,
                                               std::uint32_t ownId, std::uint32_t partnerId);
// The same, with the own messages to the partner that the channel gave up while no window of
// the partner was open, in order of time among the unread ones.
std::vector<TUnreadMessage> LoadUnreadMessages(TChatIMCore& core, std::uint32_t partnerId);

// The same messages before they become read, for a window that shows them first: then
// MarkUnreadShown marks the stored ones read (those that arrived since stay unread). Held
// messages (in memory, or given up by the channel) are handed out here once.
TUnreadBatch ReadUnreadMessages(TPendingSenders& pending, TdatChatIM& history, std::uint32_t ownId,
                                std::uint32_t partnerId);
TUnreadBatch ReadUnreadMessages(TChatIMCore& core, std::uint32_t partnerId);
void MarkUnreadShown(TdatChatIM& history, std::uint32_t partnerId, const TUnreadBatch& shown);
void MarkUnreadShown(TChatIMCore& core, std::uint32_t partnerId, const TUnreadBatch& shown);

// The crowd's unread messages for its window, oldest first; they become read and the crowd's
// unread count becomes 0.
std::vector<TUnreadMessage> LoadUnreadCrowdMessages(TdatChatIM& history, TCrowdManage& crowds,
                                                    std::uint32_t ownId, std::uint32_t crowdId);
std::vector<TUnreadMessage> LoadUnreadCrowdMessages(TChatIMCore& core, std::uint32_t crowdId);

}  // namespace kal
