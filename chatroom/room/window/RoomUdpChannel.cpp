/*
 * Puts the room's datagram channel on a TPackUdp: Send passes sealed bytes down, incoming packets
 * go up through the receive function, and Poll runs the resends when they are due. The socket
 * works between Activate and Deactivate.
 */
#include "chatroom/room/window/RoomUdpChannel.h"

#include <utility>

namespace kal::room {

TPackUdpRoomChannel::TPackUdpRoomChannel(Receive receive, const Clock& clock)
    : udp_(TPackUdp::kChatRoomSends, clock) {
    udp_.OnRecv = [receive = std::move(receive)](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                                                 const std::uint8_t* buf,
                                                 std::size_t len) { receive(ip, port, buf, len); };
    udp_.SetPort(0);
    // The interval starts from this clock, so the times given to Poll must be on the same scale.
    resendTimer_.Start(clock.Now());
}

// The receive thread is joined before the receive event's target goes.
TPackUdpRoomChannel::~TPackUdpRoomChannel() { Deactivate(); }

void TPackUdpRoomChannel::Send(std::uint32_t address, std::uint16_t port,
                               const hall::Bytes& sealed) {
    udp_.SendCopy(address, port, sealed.data(), sealed.size());
}

void TPackUdpRoomChannel::Poll(std::uint32_t now) {
    if (resendTimer_.Due(now)) udp_.OnResendTimer(now);
}

void TPackUdpRoomChannel::Activate() { udp_.SetActive(true); }

void TPackUdpRoomChannel::Deactivate() { udp_.SetActive(false); }

}  // namespace kal::room
