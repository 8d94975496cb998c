#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kalVCL/kalUdp/hxUdp.h"

namespace kal {

// A datagram endpoint: one socket, and every arriving datagram handed to DoRecv on the
// socket's receive thread. Each wake-up drains up to a batch of queued datagrams with one
// system call into buffers made once; a buffer lives only during its DoRecv call.
class TUDP {
public:
    using RecvEvent = std::function<void(std::uint32_t ip, std::uint16_t port,
                                         const std::uint8_t* buf, std::size_t len)>;
    static constexpr std::size_t kBlockSize = 2048;
    static constexpr std::size_t kRecvBatch = 32;

    TUDP();
    // A subclass that overrides DoRecv must switch the endpoint off in its own destructor,
    // so that the receive thread never calls into a half-destroyed object.
    virtual ~TUDP();
    TUDP(const TUDP&) = delete;
    TUDP& operator=(const TUDP&) = delete;

    virtual void DoRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len);
    virtual bool GetActive() const;
    virtual void SetActive(bool value);

    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t port) { port_ = port; }
    // The port actually bound while on.
    std::uint16_t BoundPort() const { return static_cast<std::uint16_t>(socket_.Port()); }
    void SetOnRecv(RecvEvent handler) { onRecv_ = std::move(handler); }
    // Called on the receive thread after every datagram of one drained batch went to DoRecv,
    // so that a layer above can answer the whole batch at once.
    void SetOnBatchDone(std::function<void()> handler) { onBatchDone_ = std::move(handler); }

    // Sends one datagram when on; errors are dropped (returns false), as nobody above can act on
    // them.
    bool SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len);
    // Sends several datagrams in one go; returns how many went (errors dropped as above).
    std::size_t SendBatch(const TDatagram* items, std::size_t count);

    ThxUDPSocket& Socket() { return socket_; }

private:
    void ReceiveBatch();

    // Touched only by the receive thread.
    std::vector<std::uint8_t> recvBuffers_;
    std::vector<TDatagram> recvSlots_;
    std::uint16_t port_ = 0;
    ThxUDPSocket socket_;
    RecvEvent onRecv_;
    std::function<void()> onBatchDone_;
};

}  // namespace kal
