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

std::vector<TUnreadMessage> LoadUnreadMessages(TPendingSenders& pending, TdatChatIM& history,
                                               std::uint32_t ownId, std::uint32_t partnerId) {
    pending.Remove(partnerId);
    try {
        return ToMessages(history.GetChatMessages(partnerId, false), ownId);
    } catch (const HistoryError& e) {
        DebugMsg("unread messages of " + std::to_string(partnerId) + ": " + e.Detail());
        return {};
    }
}

std::vector<TUnreadMessage> LoadUnreadMessages(TChatIMCore& core, std::uint32_t partnerId) {
    std::vector<TUnreadMessage> messages =
        LoadUnreadMessages(core.PendingSenders, core.History, core.OwnUser.UserID, partnerId);
    std::vector<TSentChatMessage> held = core.Deliveries().TakeHeld(partnerId);
    if (held.empty()) return messages;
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
    return messages;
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
