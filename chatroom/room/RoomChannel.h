#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "chatroom/room/RoomCore.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/IntervalTimer.h"

namespace kal::room {

// The room window's acknowledged datagram channel (RoomUdp): any local port, the chat-room
// program's number of sends, resends driven from the pump. Inactive until the room is entered.
class TPackUdpRoomChannel final : public TRoomChannel {
public:
    using Receive = std::function<void(std::uint32_t address, std::uint16_t port,
                                       const std::uint8_t* data, std::size_t length)>;

    explicit TPackUdpRoomChannel(const Clock& clock = SystemClock::Instance());
    ~TPackUdpRoomChannel() override;

    // Where received payloads go, on the channel's receive thread (TRoomCore::OnRoomUdpReceive).
    // Set before the channel is activated.
    void SetReceiver(Receive receive) { receive_ = std::move(receive); }
    bool Active() const { return udp_.Active(); }
    std::uint16_t BoundPort() const { return udp_.BoundPort(); }

    void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) override;
    void Poll(std::uint32_t now) override;
    void Activate() override;
    void Deactivate() override;

private:
    const Clock& clock_;
    Receive receive_;
    TPackUdp udp_;
    IntervalTimer resendTimer_{packudp::kTimerInterval};
};

}  // namespace kal::room
