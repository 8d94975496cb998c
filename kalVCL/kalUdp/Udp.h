#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kalVCL/kalUdp/BlockMemoryMng.h"
#include "kalVCL/kalUdp/hxUdp.h"

namespace kal {

// A datagram endpoint: one socket, and every arriving datagram read into a pooled block and
// handed to DoRecv on the socket's receive thread. The block lives only during the call.
class TUDP {
public:
    using RecvEvent =
        std::function<void(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                           std::size_t len)>;
    static constexpr std::size_t kBlockSize = 2048;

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

    // Sends one datagram when on; errors are dropped (returns false), as nobody above can act on them.
    bool SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len);

    ThxUDPSocket& Socket() { return socket_; }

private:
    void ReceiveOne();

    TBlockMemoryMng pool_{kBlockSize};
    std::uint16_t port_ = 0;
    ThxUDPSocket socket_;
    RecvEvent onRecv_;
};

}  // namespace kal
