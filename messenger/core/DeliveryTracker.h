#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messenger/core/DateTime.h"

namespace kal {

// An own one-to-one message as its conversation shows it: enough to find its transcript line
// again, or to show it once more in a window that did not hold it.
struct TSentChatMessage {
    std::uint32_t PartnerID = 0;
    // The transcript line that shows it (TkalWBView::LastMessageKey); 0 for none.
    std::uint64_t LineKey = 0;
    std::string SenderName;  // the own nickname without tags
    std::string Text;        // the chat panel's HTML
    TDateTime Time = 0;

    bool operator==(const TSentChatMessage&) const = default;
};

// The own messages on their way to the server, by the channel's message id, until the channel
// could still give them up; and the messages it gave up whose conversation was not open, until
// the partner's window opens. Bounded both ways: a message beyond the bounds loses only its
// mark, never its send. Main thread only (the channel raises its give-ups on the thread that
// drives its resend timer, the engine's timer).
class DeliveryTracker {
public:
    // The channel gives a message up about 3.5 s after its first send (three sends, resent when
    // 700 and 900 ms went unanswered, checked every 500 ms; a fourth check gives up). A minute
    // also covers a message that waited behind a full send window first.
    static constexpr std::int32_t kKeepMs = 60000;
    static constexpr std::size_t kMaxTracked = 256;
    static constexpr std::size_t kMaxHeld = 64;

    // A message just handed to the channel towards ip:port under messageId, at tick `now`. The
    // oldest entry makes room when the table is full.
    void Track(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId,
               TSentChatMessage message, std::uint32_t now);
    // The channel gave up messageId towards ip:port: the message, which leaves the table, or
    // nothing when it was no tracked chat message (a command, or one tracked too long ago).
    std::optional<TSentChatMessage> GiveUp(std::uint32_t ip, std::uint16_t port,
                                           std::uint16_t messageId);
    // Forgets the messages sent more than kKeepMs before `now`: the channel can no longer give
    // them up, so they arrived.
    void Expire(std::uint32_t now);
    std::size_t TrackedCount() const { return tracked_.size(); }

    // A command other than a chat message whose loss its sender wants to learn: `onGiveUp`
    // runs when the channel gives it up (TakeWatch hands it over). Same bounds and expiry.
    void Watch(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId,
               std::function<void()> onGiveUp, std::uint32_t now);
    // The watch of messageId towards ip:port, which leaves the table; empty for none.
    std::function<void()> TakeWatch(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId);

    // Keeps a given-up message for the partner's next window; the oldest goes when full.
    void Hold(TSentChatMessage message);
    // The partner's held messages, oldest first; they leave the tracker.
    std::vector<TSentChatMessage> TakeHeld(std::uint32_t partnerId);
    std::size_t HeldCount() const { return held_.size(); }

    void Clear();

private:
    struct Entry {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        std::uint16_t messageId = 0;
        std::uint32_t sentAt = 0;
        TSentChatMessage message;
        std::function<void()> onGiveUp;  // watched commands only
    };

    std::deque<Entry> tracked_;  // in send order
    std::deque<Entry> watched_;  // in send order
    std::deque<TSentChatMessage> held_;
};

}  // namespace kal
