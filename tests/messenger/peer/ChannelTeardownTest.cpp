// A channel that goes while its receive thread hands on one more datagram: whatever that
// datagram makes the channel send still finds the socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/PeerRecords.h"
#include "support/FakeClock.h"
#include "tests/messenger/peer/ChannelTestIds.h"

namespace kal {
namespace {

using peer::PeerAddress;

using test::kOwnId;
using test::kOwnLan;
using test::kOwnPort;
using test::kPeerId;
using test::kPeerLan;
using test::kServer;

// A socket whose receive thread, joined by its destructor, delivers one last datagram while
// the join waits (what a real receive thread may do at that moment).
class LastDatagramTransport final : public PeerTransport {
public:
    LastDatagramTransport(std::vector<std::uint8_t> last, std::vector<PeerAddress>& sent)
        : last_(std::move(last)), sent_(sent) {}
    ~LastDatagramTransport() override {
        if (OnReceive) OnReceive(kServer.ip, kServer.port, last_.data(), last_.size());
    }
    bool SendTo(std::uint32_t ip, std::uint16_t port, const std::uint8_t*, std::size_t) override {
        sent_.push_back({ip, port});
        return true;
    }
    std::uint16_t LocalPort() const override { return kOwnPort; }
    std::uint32_t LocalAddressToward(std::uint32_t, std::uint16_t) const override {
        return kOwnLan;
    }

private:
    std::vector<std::uint8_t> last_;
    std::vector<PeerAddress>& sent_;
};

TEST(ChannelTeardown, ADatagramHandedOnWhileTheSocketClosesMaySendThroughIt) {
    // The peer's addresses through the server: the channel punches the LAN address at once.
    const peer::AddressExchangeRecord exchange{
        kOwnId,        kPeerId,       "203.0.113.6", 6100, peer::DottedText(kPeerLan.ip),
        kPeerLan.port, "203.0.113.5", 6000};
    const std::vector<std::uint8_t> datagram =
        peer::Datagram(false, peer::kAddressExchange, exchange.Pack(), {});
    test::FakeClock clock(5000);
    std::vector<PeerAddress> sent;
    {
        TMySocket channel(kOwnId, kPeerId, htonl(kServer.ip), kServer.port,
                          std::make_unique<LastDatagramTransport>(datagram, sent), clock);
        channel.SetPeerLanIP(peer::DottedText(kPeerLan.ip));
        channel.SetPeerLanPort(kPeerLan.port);
        sent.clear();
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().ip, kPeerLan.ip);
    EXPECT_EQ(sent.back().port, kPeerLan.port);
}

}  // namespace
}  // namespace kal
