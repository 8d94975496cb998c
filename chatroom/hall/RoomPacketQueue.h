#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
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
// queues the sound ones; the main thread's pump takes them in arrival order. A datagram that
// does not decipher, lacks the magic 824156 or carries a code outside 0..99999 is dropped.
//
// A server (or whoever floods its port) can send faster than the pump takes, so the queue holds
// at most kMaxPackets packets and kMaxBytes bytes. Past that, the oldest packet whose code the
// owner named as one that may give way (chat lines) is dropped first, and only when none is
// queued the oldest packet of all; the owner learns once that something was dropped.
class TRoomPacketQueue {
public:
    static constexpr std::size_t kMaxPackets = 256;
    static constexpr std::size_t kMaxBytes = 512 * 1024;

    explicit TRoomPacketQueue(TEncrypt& cipher, std::vector<std::uint32_t> mayGiveWay = {})
        : cipher_(cipher), mayGiveWay_(std::move(mayGiveWay)) {}

    // Receive thread. True when the packet was queued.
    bool Accept(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    // Main thread: the oldest packet, or nothing.
    std::optional<TRoomPacket> Take();
    void Clear();
    std::size_t Size() const;
    std::size_t Bytes() const;
    // How many packets the bound has dropped since the last Clear.
    std::size_t Dropped() const;
    // True once after the first drop since the last Clear, so the user is told only once.
    bool TakeDropNotice();

private:
    void DropOne();  // under lock_

    TEncrypt& cipher_;
    const std::vector<std::uint32_t> mayGiveWay_;
    mutable std::mutex lock_;
    std::deque<TRoomPacket> queue_;
    std::size_t bytes_ = 0;
    std::size_t dropped_ = 0;
    bool noticeGiven_ = false;
};

}  // namespace kal::room
