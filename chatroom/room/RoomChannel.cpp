/*
 * Sends the room's sealed packets over a TPackUdp and hands what arrives to the receiver set
 * beforehand. Activate starts the socket and the resend timer, which works only while Poll is
 * called regularly; Deactivate stops both.
 */
#include "chatroom/room/RoomChannel.h"

namespace kal::room {

TPackUdpRoomChannel::TPackUdpRoomChannel(const Clock& clock)
    : clock_(clock), udp_(TPackUdp::kChatRoomSends, clock) {
    udp_.OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                         std::size_t len) {
        if (receive_) receive_(ip, port, buf, len);
    };
}

TPackUdpRoomChannel::~TPackUdpRoomChannel() { Deactivate(); }

void TPackUdpRoomChannel::Activate() {
    udp_.SetPort(0);
    udp_.SetActive(true);
    // The times passed to Poll must come from the same clock as this start.
    resendTimer_.Start(clock_.Now());
}

void TPackUdpRoomChannel::Deactivate() {
    resendTimer_.Stop();
    udp_.SetActive(false);
}

void TPackUdpRoomChannel::Send(std::uint32_t address, std::uint16_t port,
                               const hall::Bytes& sealed) {
    udp_.SendCopy(address, port, sealed.data(), sealed.size());
}

void TPackUdpRoomChannel::Poll(std::uint32_t now) {
    if (resendTimer_.Due(now)) udp_.OnResendTimer(now);
}

}  // namespace kal::room
