#include "messenger/core/DeliveryTracker.h"

#include <algorithm>
#include <utility>

#include "platform/base/Tick.h"

namespace kal {

void DeliveryTracker::Track(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId,
                            TSentChatMessage message, std::uint32_t now) {
    // The channel's ids wrap: an older entry under the same id is stale.
    std::erase_if(tracked_, [&](const Entry& e) {
        return e.ip == ip && e.port == port && e.messageId == messageId;
    });
    if (tracked_.size() >= kMaxTracked) tracked_.pop_front();
    tracked_.push_back({ip, port, messageId, now, std::move(message)});
}

std::optional<TSentChatMessage> DeliveryTracker::GiveUp(std::uint32_t ip, std::uint16_t port,
                                                        std::uint16_t messageId) {
    const auto it = std::find_if(tracked_.begin(), tracked_.end(), [&](const Entry& e) {
        return e.ip == ip && e.port == port && e.messageId == messageId;
    });
    if (it == tracked_.end()) return std::nullopt;
    TSentChatMessage message = std::move(it->message);
    tracked_.erase(it);
    return message;
}

void DeliveryTracker::Expire(std::uint32_t now) {
    while (!tracked_.empty() && TickDiff(now, tracked_.front().sentAt) > kKeepMs)
        tracked_.pop_front();
}

void DeliveryTracker::Hold(TSentChatMessage message) {
    if (held_.size() >= kMaxHeld) held_.pop_front();
    held_.push_back(std::move(message));
}

std::vector<TSentChatMessage> DeliveryTracker::TakeHeld(std::uint32_t partnerId) {
    std::vector<TSentChatMessage> taken;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->PartnerID != partnerId) {
            ++it;
            continue;
        }
        taken.push_back(std::move(*it));
        it = held_.erase(it);
    }
    return taken;
}

void DeliveryTracker::Clear() {
    tracked_.clear();
    held_.clear();
}

}  // namespace kal
