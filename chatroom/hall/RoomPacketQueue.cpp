#include "chatroom/hall/RoomPacketQueue.h"

#include "chatroom/hall/RegisterInfo.h"
#include "platform/base/ByteIO.h"

namespace kal::room {
namespace {
constexpr std::uint32_t kMaxCode = 99999;
constexpr std::size_t kHeaderWords = 8;
}  // namespace

std::uint32_t TRoomPacket::Code() const {
    return bytes.size() < kHeaderWords ? 0 : ByteReader(bytes).At(4).U32();
}

bool TRoomPacketQueue::Accept(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len) {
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
    queue_.push_back(std::move(packet));
    return true;
}

std::optional<TRoomPacket> TRoomPacketQueue::Take() {
    std::lock_guard guard(lock_);
    if (queue_.empty()) return std::nullopt;
    TRoomPacket packet = std::move(queue_.front());
    queue_.pop_front();
    return packet;
}

void TRoomPacketQueue::Clear() {
    std::lock_guard guard(lock_);
    queue_.clear();
}

std::size_t TRoomPacketQueue::Size() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

}  // namespace kal::room
