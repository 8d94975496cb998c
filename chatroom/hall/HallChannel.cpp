/*
 * Carries the hall's datagrams over a TPackUdp: Open installs the handler and activates it, Send
 * passes the sealed bytes on. The resend timer is looked at only in Poll, so the owner has to keep
 * calling that.
 */
#include "chatroom/hall/HallChannel.h"

#include <utility>

namespace kal::room {

TPackUdpHallChannel::TPackUdpHallChannel(const Clock& clock)
    : udp_(TPackUdp::kChatRoomSends, clock) {
    resendTimer_.Start(clock.Now());
}

TPackUdpHallChannel::~TPackUdpHallChannel() { Close(); }

bool TPackUdpHallChannel::Open(Receive receive) {
    // Installed before the activation below, so that a datagram arriving at once finds its
    // handler.
    udp_.OnRecv = [receive = std::move(receive)](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                                                 const std::uint8_t* buf,
                                                 std::size_t len) { receive(ip, port, buf, len); };
    udp_.SetPort(0);
    udp_.SetActive(true);
    return udp_.Active();
}

void TPackUdpHallChannel::Close() { udp_.SetActive(false); }

void TPackUdpHallChannel::Send(std::uint32_t address, std::uint16_t port,
                               const hall::Bytes& sealed) {
    udp_.SendCopy(address, port, sealed.data(), sealed.size());
}

void TPackUdpHallChannel::Poll(std::uint32_t now) {
    if (resendTimer_.Due(now)) udp_.OnResendTimer(now);
}

}  // namespace kal::room
