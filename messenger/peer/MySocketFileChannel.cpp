/*
 * Adapts a TMySocket to the TFileChannel interface that transfer sessions use. Calls go straight
 * down to the socket, while its events come back through callbacks installed in the constructor,
 * which add the record size the socket leaves out. A failed registration sets a flag that Ready()
 * also accepts, so a session stops waiting for a public port that will not come.
 */
#include "messenger/peer/MySocketFileChannel.h"

namespace kal {

TMySocketFileChannel::TMySocketFileChannel(std::uint32_t ownId, std::uint32_t peerId,
                                           std::uint32_t relayServerIP, std::uint16_t port,
                                           const Clock& clock,
                                           std::unique_ptr<PeerTransport> transport)
    : socket_(ownId, peerId, relayServerIP, port, std::move(transport), clock) {
    // The lambda captures this, so the channel must stay at one address while the socket can call
    // it.
    socket_.OnFileData = [this](const std::uint8_t* record) {
        if (OnFileData) OnFileData(record, peer::RecordSize(peer::kFileData));
    };
    socket_.OnRegisterFailed = [this] { gaveUp_ = true; };
    socket_.OnFileRequest = [this](const std::uint8_t* record) {
        if (OnFileRequest) OnFileRequest(record, peer::RecordSize(peer::kFileRequest));
    };
}

void TMySocketFileChannel::SetPeerAddresses(const TPeerAddresses& peer) {
    socket_.SetPeerLanIP(peer.LanIP);
    socket_.SetPeerLanPort(peer.LanPort);
    socket_.SetPeerPublicIP(peer.PublicIP);
    socket_.SetPeerPublicPort(peer.PublicPort);
}

TPeerAddresses TMySocketFileChannel::LocalAddresses() const {
    return {socket_.LocalLanIP(), socket_.LocalLanPort(), socket_.LocalPublicIP(),
            socket_.LocalPublicPort()};
}

TFileChannelFactory MySocketChannelFactory(const Clock& clock) {
    // The clock is captured by reference and has to outlive the factory.
    return [&clock](std::uint32_t ownId, std::uint32_t peerId, std::uint32_t relayServerIP,
                    std::uint16_t port) -> std::unique_ptr<TFileChannel> {
        return std::make_unique<TMySocketFileChannel>(ownId, peerId, relayServerIP, port, clock);
    };
}

}  // namespace kal
