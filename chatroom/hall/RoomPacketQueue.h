#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "chatroom/hall/kalEncrypt.h"

namespace kal::room {

// One deciphered hall or room packet and where it came from.
struct TRoomPacket {
    std::uint32_t ip = 0;  // network-order bytes
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;

    std::uint32_t Code() const;  // the u32 at +4
};

// The receive side of a chat-room channel: the receive thread deciphers each datagram and
// queues the sound ones; the main thread's pump takes them one at a time. A datagram that does
// not decipher, lacks the magic 824156 or carries a code outside 0..99999 is dropped.
class TRoomPacketQueue {
public:
    explicit TRoomPacketQueue(TEncrypt& cipher) : cipher_(cipher) {}

    // Receive thread. True when the packet was queued.
    bool Accept(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    // Main thread: the oldest packet, or nothing.
    std::optional<TRoomPacket> Take();
    void Clear();
    std::size_t Size() const;

private:
    TEncrypt& cipher_;
    mutable std::mutex lock_;
    std::deque<TRoomPacket> queue_;
};

}  // namespace kal::room
