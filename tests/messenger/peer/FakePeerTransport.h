#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "platform/base/Tick.h"

namespace kal::test {

// What a channel sent, when (by its clock) and where.
struct SentDatagram {
    std::uint32_t ip = 0;  // host order
    std::uint16_t port = 0;
    std::uint32_t at = 0;
    std::vector<std::uint8_t> bytes;
};

// A channel's socket that records every send and lets the test hand it datagrams, on the test's
// own thread. The channel owns it; the test keeps the log.
class FakePeerTransport final : public PeerTransport {
public:
    struct Log {
        mutable std::mutex lock;
        std::vector<SentDatagram> sent;
        std::vector<SentDatagram> Copy() const {
            std::lock_guard guard(lock);
            return sent;
        }
    };

    FakePeerTransport(Log& log, const Clock& clock, std::uint32_t ownIp, std::uint16_t port)
        : log_(log), clock_(clock), ownIp_(ownIp), port_(port) {}

    bool SendTo(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                std::size_t size) override {
        std::lock_guard guard(log_.lock);
        log_.sent.push_back({ip, port, clock_.Now(), {data, data + size}});
        return true;
    }
    std::uint16_t LocalPort() const override { return port_; }
    std::uint32_t LocalAddressToward(std::uint32_t, std::uint16_t) const override { return ownIp_; }

    void Deliver(std::uint32_t ip, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        if (OnReceive) OnReceive(ip, port, bytes.data(), bytes.size());
    }

private:
    Log& log_;
    const Clock& clock_;
    std::uint32_t ownIp_;
    std::uint16_t port_;
};

}  // namespace kal::test
