#pragma once

#include <cstdint>
#include <functional>

#include "chatroom/room/RoomCore.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/IntervalTimer.h"

namespace kal::room {

// The room window's acknowledged datagram channel (RoomUdp): any local port, the chat-room
// program's number of sends, resends driven from the room's pump. Inactive until the room is
// entered; what it receives goes to `receive` on the channel's receive thread.
class TPackUdpRoomChannel final : public TRoomChannel {
public:
    using Receive = std::function<void(std::uint32_t address, std::uint16_t port,
                                       const std::uint8_t* data, std::size_t length)>;

    explicit TPackUdpRoomChannel(Receive receive, const Clock& clock = SystemClock::Instance());
    ~TPackUdpRoomChannel() override;

    void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) override;
    void Poll(std::uint32_t now) override;
    void Activate() override;
    void Deactivate() override;

    bool Active() const { return udp_.Active(); }
    std::uint16_t BoundPort() const { return udp_.BoundPort(); }

private:
    TPackUdp udp_;
    IntervalTimer resendTimer_{packudp::kTimerInterval};
};

}  // namespace kal::room
