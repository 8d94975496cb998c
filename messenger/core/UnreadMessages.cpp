#include "messenger/core/UnreadMessages.h"

#include <algorithm>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/PendingSenders.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/DebugMsg.h"

namespace kal {
namespace {

std::vector<TUnreadMessage> ToMessages(const ChatMsgList& rows, std::uint32_t ownId) {
    std::vector<TUnreadMessage> messages;
    messages.reserve(rows.size());
    for (const ChatMsgLine& row : rows) {
        TUnreadMessage m;
        m.SenderID = row.Record.UserID;
        m.SenderName = row.Record.Name;
        m.Text = row.Content;
        m.Time = ParseDateTimeText(row.Record.Time).value_or(0);
        m.OwnMessage = row.Record.UserID == ownId;
        messages.push_back(std::move(m));
    }
    return messages;
}

}  // namespace

TUnreadBatch ReadUnreadMessages(TPendingSenders& pending, TdatChatIM& history, std::uint32_t ownId,
                                std::uint32_t partnerId) {
    pending.Remove(partnerId);
    try {
        TUnreadBatch batch = history.ReadUnreadChatMessages(partnerId);
        for (TUnreadMessage& m : batch.Messages) m.OwnMessage = m.SenderID == ownId;
        return batch;
    } catch (const HistoryError& e) {
        DebugMsg("unread messages of " + std::to_string(partnerId) + ": " + e.Detail());
        return {};
    }
}

void MarkUnreadShown(TdatChatIM& history, std::uint32_t partnerId, const TUnreadBatch& shown) {
    if (shown.LastKey == 0) return;  // nothing stored was handed out
    try {
        history.MarkChatMessagesRead(partnerId, shown.LastKey);
    } catch (const HistoryError& e) {
        DebugMsg("unread messages of " + std::to_string(partnerId) + " not marked: " + e.Detail());
    }
}

std::vector<TUnreadMessage> LoadUnreadMessages(TPendingSenders& pending, TdatChatIM& history,
                                               std::uint32_t ownId, std::uint32_t partnerId) {
    TUnreadBatch batch = ReadUnreadMessages(pending, history, ownId, partnerId);
    MarkUnreadShown(history, partnerId, batch);
    return std::move(batch.Messages);
}

TUnreadBatch ReadUnreadMessages(TChatIMCore& core, std::uint32_t partnerId) {
    TUnreadBatch batch =
        ReadUnreadMessages(core.PendingSenders, core.History, core.OwnUser.UserID, partnerId);
    std::vector<TSentChatMessage> held = core.Deliveries().TakeHeld(partnerId);
    if (held.empty()) return batch;
    std::vector<TUnreadMessage>& messages = batch.Messages;
    for (TSentChatMessage& sent : held) {
        TUnreadMessage m;
        m.SenderID = core.OwnUser.UserID;
        m.SenderName = std::move(sent.SenderName);
        m.Text = std::move(sent.Text);
        m.Time = sent.Time;
        m.OwnMessage = true;
        m.NotDelivered = true;
        messages.push_back(std::move(m));
    }
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const TUnreadMessage& a, const TUnreadMessage& b) { return a.Time < b.Time; });
    return batch;
}

void MarkUnreadShown(TChatIMCore& core, std::uint32_t partnerId, const TUnreadBatch& shown) {
    MarkUnreadShown(core.History, partnerId, shown);
}

std::vector<TUnreadMessage> LoadUnreadMessages(TChatIMCore& core, std::uint32_t partnerId) {
    TUnreadBatch batch = ReadUnreadMessages(core, partnerId);
    MarkUnreadShown(core, partnerId, batch);
    return std::move(batch.Messages);
}

std::vector<TUnreadMessage> LoadUnreadCrowdMessages(TdatChatIM& history, TCrowdManage& crowds,
                                                    std::uint32_t ownId, std::uint32_t crowdId) {
    std::vector<TUnreadMessage> messages;
    try {
        messages = ToMessages(history.GetCrowdMessages(crowdId, false), ownId);
    } catch (const HistoryError& e) {
        DebugMsg("unread crowd messages of " + std::to_string(crowdId) + ": " + e.Detail());
    }
    if (TCrowd* crowd = crowds.Find(crowdId)) crowd->UnreadCount = 0;
    return messages;
}

std::vector<TUnreadMessage> LoadUnreadCrowdMessages(TChatIMCore& core, std::uint32_t crowdId) {
    return LoadUnreadCrowdMessages(core.History, core.Crowds, core.OwnUser.UserID, crowdId);
}

}  // namespace kal
