#include "messenger/core/UnreadMessages.h"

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
    return LoadUnreadMessages(core.PendingSenders, core.History, core.OwnUser.UserID, partnerId);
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
