#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/TransmitFile.h"

namespace kal {

// A transfer session's channel in the program: a TMySocket on a fresh UDP socket (or on the
// given transport), its file events handed on with their record sizes.
class TMySocketFileChannel final : public TFileChannel {
public:
    TMySocketFileChannel(std::uint32_t ownId, std::uint32_t peerId, std::uint32_t relayServerIP,
                         std::uint16_t port, const Clock& clock,
                         std::unique_ptr<PeerTransport> transport = {});

    void SetPeerAddresses(const TPeerAddresses& peer) override;
    TPeerAddresses LocalAddresses() const override;
    void Connect() override { socket_.Connect(); }
    // The server answered the registration, or the attempts are over.
    bool Ready() const override { return socket_.LocalPublicPort() != 0 || gaveUp_.load(); }
    void Step() override { socket_.Step(); }
    bool SendFileData(const std::uint8_t* record, std::size_t size) override {
        return socket_.SendFileData(record, size);
    }
    bool SendFileRequest(const std::uint8_t* record, std::size_t size) override {
        return socket_.SendFileRequest(record, size);
    }

    TMySocket& Socket() { return socket_; }

private:
    std::atomic<bool> gaveUp_{false};
    TMySocket socket_;
};

// The factory that the program's transfer list makes its sessions' channels with.
TFileChannelFactory MySocketChannelFactory(const Clock& clock);

}  // namespace kal
