/*
 * Sits between the thread that receives datagrams and the pump that consumes them. Accept
 * deciphers and checks each datagram, then adds it under the lock and trims the queue through
 * DropOne; Take hands packets out from the front. The byte total changes together with the queue,
 * and the drop count lasts until Clear.
 */
#include "chatroom/hall/RoomPacketQueue.h"

#include <algorithm>

#include "chatroom/hall/RegisterInfo.h"
#include "platform/base/ByteIO.h"

namespace kal::room {
namespace {
constexpr std::uint32_t kMaxCode = 99999;
// Counts bytes: two u32 fields, the magic at +0 and the code at +4.
constexpr std::size_t kHeaderWords = 8;
}  // namespace

std::uint32_t TRoomPacket::Code() const {
    return bytes.size() < kHeaderWords ? 0 : ByteReader(bytes).At(4).U32();
}

bool TRoomPacketQueue::Accept(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len) {
    // Works on a copy, so the caller's buffer stays as received. Deciphering and checking come
    // before the lock, so a slow datagram does not hold up Take.
    TRoomPacket packet{ip, port, {buf, buf + len}};
    try {
        cipher_.Decrypt(packet.bytes);
    } catch (const std::exception&) {
        return false;
    }
    if (packet.bytes.size() < kHeaderWords) return false;
    ByteReader r(packet.bytes);
    if (r.U32() != kRoomMagic || r.U32() > kMaxCode) return false;
    std::lock_guard guard(lock_);
    bytes_ += packet.bytes.size();
    queue_.push_back(std::move(packet));
    while (queue_.size() > kMaxPackets || bytes_ > kMaxBytes) DropOne();
    return true;
}

void TRoomPacketQueue::DropOne() {
    // The packet just added is searched too: with 256 queued that must stay, a 257th that may give
    // way is itself the victim.
    auto victim = std::find_if(queue_.begin(), queue_.end(), [this](const TRoomPacket& p) {
        return std::find(mayGiveWay_.begin(), mayGiveWay_.end(), p.Code()) != mayGiveWay_.end();
    });
    if (victim == queue_.end()) victim = queue_.begin();
    // Subtracted before the erase, which invalidates victim.
    bytes_ -= victim->bytes.size();
    queue_.erase(victim);
    ++dropped_;
}

std::optional<TRoomPacket> TRoomPacketQueue::Take() {
    std::lock_guard guard(lock_);
    if (queue_.empty()) return std::nullopt;
    TRoomPacket packet = std::move(queue_.front());
    queue_.pop_front();
    bytes_ -= packet.bytes.size();
    return packet;
}

void TRoomPacketQueue::Clear() {
    std::lock_guard guard(lock_);
    queue_.clear();
    bytes_ = 0;
    dropped_ = 0;
    // Lets the first drop after a Clear be reported again.
    noticeGiven_ = false;
}

std::size_t TRoomPacketQueue::Size() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

std::size_t TRoomPacketQueue::Bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

std::size_t TRoomPacketQueue::Dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

bool TRoomPacketQueue::TakeDropNotice() {
    std::lock_guard guard(lock_);
    if (dropped_ == 0 || noticeGiven_) return false;
    noticeGiven_ = true;
    return true;
}

}  // namespace kal::room
