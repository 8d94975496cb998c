#pragma once

#include <cstdint>
#include <functional>

#include "chatroom/hall/RoomHallCore.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/IntervalTimer.h"

namespace kal::room {

// The hall's acknowledged datagram channel (HallUdp): any local port, the chat-room program's
// number of sends, resends driven from the hall's timer.
class TPackUdpHallChannel final : public THallChannel {
public:
    using Receive = std::function<void(std::uint32_t address, std::uint16_t port,
                                       const std::uint8_t* data, std::size_t length)>;

    explicit TPackUdpHallChannel(const Clock& clock = SystemClock::Instance());
    ~TPackUdpHallChannel() override;

    // Binds and starts receiving; `receive` runs on the channel's receive thread.
    bool Open(Receive receive);
    void Close();
    std::uint16_t BoundPort() const { return udp_.BoundPort(); }

    void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) override;
    void Poll(std::uint32_t now) override;

private:
    TPackUdp udp_;
    IntervalTimer resendTimer_{packudp::kTimerInterval};
};

}  // namespace kal::room
