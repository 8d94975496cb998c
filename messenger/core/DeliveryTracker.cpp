/*
 * Keeps three bounded queues: sent chat messages, watched commands and given-up messages waiting
 * for a window. The first two share the templates Put, Take and ExpireOld and are keyed by
 * address, port and message id. Entries join at the back with their send tick, so the oldest is at
 * the front for both eviction and expiry. GiveUp only returns a message; keeping it for later
 * takes a separate call to Hold.
 */
#include "messenger/core/DeliveryTracker.h"

#include <algorithm>
#include <utility>

#include "platform/base/Tick.h"

namespace kal {

namespace {

template <typename Entries, typename Entry>
void Put(Entries& table, Entry entry) {
    // The channel's ids wrap: an older entry under the same id is stale.
    std::erase_if(table, [&](const Entry& e) {
        return e.ip == entry.ip && e.port == entry.port && e.messageId == entry.messageId;
    });
    // Runs after the stale entry is gone, so replacing an id in a full table pushes out no other
    // message.
    if (table.size() >= DeliveryTracker::kMaxTracked) table.pop_front();
    table.push_back(std::move(entry));
}

template <typename Entries>
auto Take(Entries& table, std::uint32_t ip, std::uint16_t port, std::uint16_t messageId) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) {
        return e.ip == ip && e.port == port && e.messageId == messageId;
    });
    std::optional<typename Entries::value_type> taken;
    if (it == table.end()) return taken;
    // Moved out first, because erase destroys the element.
    taken = std::move(*it);
    table.erase(it);
    return taken;
}

template <typename Entries>
void ExpireOld(Entries& table, std::uint32_t now) {
    // Stops at the first entry young enough, which relies on callers passing ticks in send order.
    // An entry exactly kKeepMs old stays.
    while (!table.empty() && TickDiff(now, table.front().sentAt) > DeliveryTracker::kKeepMs)
        table.pop_front();
}

}  // namespace

void DeliveryTracker::Track(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId,
                            TSentChatMessage message, std::uint32_t now) {
    Put(tracked_, Entry{ip, port, messageId, now, std::move(message), {}});
}

std::optional<TSentChatMessage> DeliveryTracker::GiveUp(std::uint32_t ip, std::uint16_t port,
                                                        std::uint16_t messageId) {
    auto e = Take(tracked_, ip, port, messageId);
    if (!e) return std::nullopt;
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(e->message);
}

void DeliveryTracker::Watch(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId,
                            std::function<void()> onGiveUp, std::uint32_t now) {
    Put(watched_, Entry{ip, port, messageId, now, {}, std::move(onGiveUp)});
}

std::function<void()> DeliveryTracker::TakeWatch(std::uint32_t ip, std::uint16_t port,
                                                 std::uint16_t messageId) {
    auto e = Take(watched_, ip, port, messageId);
    // Callers must test the result, since calling an empty std::function throws.
    if (!e) return {};
    return std::move(e->onGiveUp);
}

void DeliveryTracker::Expire(std::uint32_t now) {
    ExpireOld(tracked_, now);
    // Held messages have no age limit; they leave through TakeHeld, Clear or a Hold that needs
    // room.
    ExpireOld(watched_, now);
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
        // erase returns the next element, so this branch must not advance the iterator itself.
        it = held_.erase(it);
    }
    return taken;
}

void DeliveryTracker::Clear() {
    tracked_.clear();
    watched_.clear();
    held_.clear();
}

}  // namespace kal
