#include "kalVCL/kalUdp/Udp.h"

#include <exception>
#include <string>

#include "platform/base/DebugMsg.h"

namespace kal {

TUDP::TUDP() {
    socket_.OnDataReady = [this](ThxUDPSocket&, const TPeerAddr*) { ReceiveOne(); };
}

TUDP::~TUDP() { socket_.SetActive(false); }

void TUDP::DoRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                  std::size_t len) {
    if (onRecv_) onRecv_(ip, port, buf, len);
}

bool TUDP::GetActive() const { return socket_.Active(); }

void TUDP::SetActive(bool value) {
    if (value == socket_.Active()) return;
    if (value) {
        socket_.SetActive(false);
        socket_.SetPort(port_);
    }
    socket_.SetActive(value);
}

bool TUDP::SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len) {
    if (!socket_.Active()) return false;
    try {
        return socket_.SendBuf(buf, len, ip, port);
    } catch (const std::exception& e) {
        DebugMsg(std::string("udp send dropped: ") + e.what());
    }
    return false;
}

void TUDP::ReceiveOne() {
    auto* block = static_cast<std::uint8_t*>(pool_.Alloc(kBlockSize));
    if (!block) return;
    // One bad datagram (oversized, a throwing handler) must not end the receive thread.
    try {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        const std::size_t len = socket_.RecvBuf(block, kBlockSize, ip, port);
        if (len > 0) DoRecv(ip, port, block, len);
    } catch (const std::exception& e) {
        DebugMsg(std::string("udp datagram dropped: ") + e.what());
    } catch (...) {
        DebugMsg("udp datagram dropped");
    }
    pool_.Release(block);
}

}  // namespace kal
