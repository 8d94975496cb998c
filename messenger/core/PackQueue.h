#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kal {

class TkalChatCFG;

// Deciphered command packets waiting for the dispatcher, oldest first. Each keeps its length.
// PackQueueLock is held only around one list operation.
class TPackQueue {
public:
    using Packet = std::vector<std::uint8_t>;

    void Push(Packet packet);
    std::optional<Packet> TakeFirst();
    std::size_t Count() const;
    void Clear();

private:
    mutable std::mutex PackQueueLock;
    std::deque<Packet> packets_;
};

// The command channel's receive callback: takes payloads only from the session server's
// address and command port, deciphers them under the session key and queues those that are
// messaging commands.
// Runs on the channel's receive thread.
class TCommandReceiver {
public:
    TCommandReceiver(const TkalChatCFG& cfg, TPackQueue& queue) : cfg_(cfg), queue_(queue) {}

    // Returns true when the payload was queued.
    bool OnRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);

private:
    const TkalChatCFG& cfg_;
    TPackQueue& queue_;
};

}  // namespace kal
