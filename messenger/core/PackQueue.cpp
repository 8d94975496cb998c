#include "messenger/core/PackQueue.h"

#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/ByteIO.h"

namespace kal {

void TPackQueue::Push(Packet packet) {
    std::lock_guard guard(PackQueueLock);
    packets_.push_back(std::move(packet));
}

std::optional<TPackQueue::Packet> TPackQueue::TakeFirst() {
    std::lock_guard guard(PackQueueLock);
    if (packets_.empty()) return std::nullopt;
    Packet first = std::move(packets_.front());
    packets_.pop_front();
    return first;
}

std::size_t TPackQueue::Count() const {
    std::lock_guard guard(PackQueueLock);
    return packets_.size();
}

void TPackQueue::Clear() {
    std::lock_guard guard(PackQueueLock);
    packets_.clear();
}

bool TCommandReceiver::OnRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len) {
    // The session server is the address and the port that the commands go to: any other
    // port of that address may be anyone on that machine.
    const std::uint32_t server = cfg_.SessionServer.load();
    if (server == 0 || ip != server || port != cfg_.CmdPort.load()) return false;
    TPackQueue::Packet packet(buf, buf + len);
    try {
        TEADecryptStream(packet, TeaKeyFromSession(cfg_.CipherKey.load()));
    } catch (const TeaError&) {
        return false;
    }
    if (packet.size() < 8 || ByteReader(packet).U32() != kIMMarker) return false;
    queue_.Push(std::move(packet));
    return true;
}

}  // namespace kal
