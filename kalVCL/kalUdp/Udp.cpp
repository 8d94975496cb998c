/*
 * Connects a socket's receive thread to a per-datagram handler and gives senders calls that report
 * socket exceptions by their result. When the socket signals data, one batch is read into the
 * shared buffers, each non-empty datagram goes to DoRecv, and then the batch handler runs.
 * Exceptions derived from std::exception are logged here and go no further.
 */
#include "kalVCL/kalUdp/Udp.h"

#include <exception>
#include <string>

#include "platform/base/DebugMsg.h"

namespace kal {

TUDP::TUDP() : recvBuffers_(kRecvBatch * kBlockSize), recvSlots_(kRecvBatch) {
    socket_.OnDataReady = [this](ThxUDPSocket&, const TPeerAddr*) { ReceiveBatch(); };
}

// Ends the receive thread while the handlers still exist: they are declared after socket_, so they
// would otherwise be destroyed before it.
TUDP::~TUDP() { socket_.SetActive(false); }

void TUDP::DoRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len) {
    if (onRecv_) onRecv_(ip, port, buf, len);
}

bool TUDP::GetActive() const { return socket_.Active(); }

void TUDP::SetActive(bool value) {
    if (value == socket_.Active()) return;
    if (value) {
        socket_.SetActive(false);
        // The socket replaces its own port with the one it bound, so the wanted port is set again
        // for each opening. With port_ at 0, each opening thus asks for a fresh ephemeral port.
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

std::size_t TUDP::SendBatch(const TDatagram* items, std::size_t count) {
    if (!socket_.Active()) return 0;
    try {
        return socket_.SendBatch(items, count);
    } catch (const std::exception& e) {
        DebugMsg(std::string("udp send dropped: ") + e.what());
    }
    return 0;
}

void TUDP::ReceiveBatch() {
    // One bad datagram (oversized, a throwing handler) must not end the receive thread.
    try {
        // RecvBatch overwrites len with the bytes read, so each slot needs its full room restored
        // before the next batch. Slot 3 starts at byte 6144.
        for (std::size_t i = 0; i < kRecvBatch; ++i)
            recvSlots_[i] = {recvBuffers_.data() + i * kBlockSize, kBlockSize, 0, 0};
        const std::size_t got = socket_.RecvBatch(recvSlots_.data(), kRecvBatch);
        for (std::size_t i = 0; i < got; ++i) {
            const TDatagram& d = recvSlots_[i];
            // Empty datagrams and those too long for their slot both arrive with length 0.
            if (d.len == 0) continue;
            // Caught per datagram, so a throwing handler loses only its own datagram and the rest
            // of the batch is still delivered.
            try {
                DoRecv(d.ip, d.port, d.data, d.len);
            } catch (const std::exception& e) {
                DebugMsg(std::string("udp datagram dropped: ") + e.what());
            } catch (...) {
                DebugMsg("udp datagram dropped");
            }
        }
        if (got > 0 && onBatchDone_) onBatchDone_();
    } catch (const std::exception& e) {
        DebugMsg(std::string("udp datagram dropped: ") + e.what());
    }
}

}  // namespace kal
