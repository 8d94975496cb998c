// Two channels on real sockets through the scripted transfer server, on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/Udp.h"
#include "messenger/peer/MySocket.h"
#include "messenger/peer/MySocketFileChannel.h"
#include "messenger/peer/PeerRecords.h"
#include "tests/peers/TransServer.h"
#include "tests/support/WaitFor.h"

namespace kal {
namespace {

using test::TransServer;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// Lets two channels register with a scripted transfer server, learn each other's addresses and
// exchange records, first through the server and then directly. A stepper thread drives the
// channels while the test thread sends, waits on counters and reads the server's statistics. The
// order matters: a channel learns its public address from the server's answer, and only then can
// Introduce pass it on. Further tests send forged records, check the server's own rule for address
// exchanges, connect before any answer has come, and repeat the exchange through the file channel
// interface.
constexpr std::uint32_t kIdA = 200001;
constexpr std::uint32_t kIdB = 200002;

// The owners' timers: steps every channel every few milliseconds on the real clock.
class Stepper {
public:
    // The thread keeps its own copy of the list but only plain pointers to the channels, so a
    // stepper has to be gone before they are.
    explicit Stepper(std::vector<TMySocket*> channels)
        : thread_([channels](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  for (auto* c : channels) c->Step();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}

private:
    // Its destructor asks the loop to stop and waits for it, so no Step is running once the
    // Stepper is destroyed.
    std::jthread thread_;
};

// One end of the connection with what its handlers have seen. The counters are atomic because the
// test reads them while the channels are driven from another thread.
struct Side {
    std::unique_ptr<TMySocket> channel;
    std::atomic<int> fileData{0};
    std::atomic<int> fileRequests{0};
    std::atomic<std::uint32_t> lastSequence{0};
};

// Two registered channels, a and b, each made with the other's ID as its peer. They do not yet
// know each other's addresses; a test that needs them calls Introduce for both directions.
class ChannelLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* side : {&a, &b}) {
            const bool isA = side == &a;
            side->channel = std::make_unique<TMySocket>(isA ? kIdA : kIdB, isA ? kIdB : kIdA,
                                                        server.Ip(), server.Port());
            // The handlers are set before the stepper starts, so none is replaced while a channel
            // is being stepped.
            side->channel->OnFileData = [side](const std::uint8_t* record) {
                // Stored before the counter goes up, so a test that has seen the new count can
                // also rely on the sequence.
                side->lastSequence = peer::ReadU32(record, 0);
                ++side->fileData;
            };
            side->channel->OnFileRequest = [side](const std::uint8_t*) { ++side->fileRequests; };
        }
        stepper = std::make_unique<Stepper>(std::vector{a.channel.get(), b.channel.get()});
        // A public port other than 0 means the server's answer has arrived. If it never does, the
        // assertion fails here and the test body is not run.
        ASSERT_TRUE(WaitFor([&] {
            return a.channel->LocalPublicPort() != 0 && b.channel->LocalPublicPort() != 0;
        }));
    }
    // Ends the stepping while both channels still exist.
    void TearDown() override { stepper.reset(); }

    // What the negotiation hands each side about the other.
    static void Introduce(TMySocket& to, const TMySocket& about) {
        // Works in one direction only: to learns about the other side, which itself learns
        // nothing, so the tests call it twice with the arguments swapped.
        to.SetPeerLanIP(about.LocalLanIP());
        to.SetPeerLanPort(about.LocalLanPort());
        to.SetPeerPublicIP(about.LocalPublicIP());
        to.SetPeerPublicPort(about.LocalPublicPort());
    }

    // Sends a record of zeros with the sequence in its first four bytes, the place from which
    // OnFileData reads it back.
    static bool SendData(TMySocket& channel, std::uint32_t sequence) {
        Bytes record(peer::RecordSize(peer::kFileData), 0);
        peer::WriteU32(record.data(), 0, sequence);
        return channel.SendFileData(record.data(), record.size());
    }

    // Declared first, so it is ready before the channels are made and is destroyed after them.
    TransServer server;
    Side a, b;
    std::unique_ptr<Stepper> stepper;
};

TEST_F(ChannelLoopback, RegistrationLearnsTheAddressTheServerSawAndTheLanAddressOfTheRoute) {
    for (auto* side : {&a, &b}) {
        EXPECT_EQ(side->channel->LocalLanIP(), "127.0.0.1");  // not the host name's 127.0.1.1
        EXPECT_NE(side->channel->LocalLanPort(), 0u);
        EXPECT_EQ(side->channel->LocalPublicIP(), "127.0.0.1");
        // No address translation lies between a channel and the server on loopback, so the port
        // the server saw is the one the channel is bound to.
        EXPECT_EQ(side->channel->LocalPublicPort(), side->channel->LocalLanPort());
        EXPECT_FALSE(side->channel->Registering());
    }
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
}

// Connect is never called here, so the channels stay in mode 1, in which records travel through
// the server. The server's counts prove the route: 20 data records one way and one request the
// other.
TEST_F(ChannelLoopback, WithoutPunchingRecordsGoThroughTheServerBothWays) {
    Introduce(*a.channel, *b.channel);
    Introduce(*b.channel, *a.channel);
    for (std::uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(SendData(*a.channel, i));
    ASSERT_TRUE(WaitFor([&] { return b.fileData.load() == 20; }));
    Bytes request(peer::RecordSize(peer::kFileRequest), 0);
    ASSERT_TRUE(b.channel->SendFileRequest(request.data(), request.size()));
    ASSERT_TRUE(WaitFor([&] { return a.fileRequests.load() == 1; }));
    const auto stats = server.Stats();
    EXPECT_EQ(stats.forwarded.at(peer::kFileData), 20);
    EXPECT_EQ(stats.forwarded.at(peer::kFileRequest), 1);
    EXPECT_EQ(a.channel->Mode(), 1);
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
}

TEST_F(ChannelLoopback, AfterPunchingBothSidesGoDirectAndTheServerForwardsNoMoreData) {
    Introduce(*a.channel, *b.channel);
    Introduce(*b.channel, *a.channel);
    // One side's call is enough: A starts, and both channels must reach mode 0, which stands for
    // the direct way.
    a.channel->Connect();
    ASSERT_TRUE(WaitFor([&] { return a.channel->Mode() == 0 && b.channel->Mode() == 0; }));
    // The direct port is the peer's own LAN port, so each channel really aims at the other and not
    // at the server.
    EXPECT_EQ(a.channel->DirectPort(), b.channel->LocalLanPort());
    EXPECT_EQ(b.channel->DirectPort(), a.channel->LocalLanPort());

    // Clears the counts from the punching stage, so what is found afterwards belongs to the
    // records sent below.
    server.ClearRecords();
    for (std::uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(SendData(*a.channel, i));
    Bytes request(peer::RecordSize(peer::kFileRequest), 0);
    ASSERT_TRUE(b.channel->SendFileRequest(request.data(), request.size()));
    ASSERT_TRUE(WaitFor([&] { return b.fileData.load() == 20 && a.fileRequests.load() == 1; }));
    const auto stats = server.Stats();
    // No entry for the type at all: the records arrived, yet the server forwarded none of them.
    EXPECT_EQ(stats.forwarded.count(peer::kFileData), 0u);
    EXPECT_EQ(stats.forwarded.count(peer::kFileRequest), 0u);
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
}

TEST_F(ChannelLoopback, HostileSendersThroughTheServerOrFromElsewhereChangeNothing) {
    Introduce(*a.channel, *b.channel);
    Introduce(*b.channel, *a.channel);
    const std::uint32_t bPort = b.channel->LocalLanPort();
    // A stranger on another loopback address sends data and a punch straight at B.
    TUDP stranger;
    // Bound before the socket is activated, so its datagrams carry a sender address that is
    // neither the peer's nor the server's.
    stranger.Socket().BindIP = htonl(0x7F000002);  // 127.0.0.2
    stranger.SetActive(true);
    // All zeros, so its sequence would be 0. If B took it, the data count would end at 2 and not
    // at 1.
    Bytes data = peer::Datagram(false, peer::kFileData, Bytes(1448, 0));
    // The IDs and the address are the right ones for B; only the place it is sent from gives it
    // away.
    const peer::PunchRecord punch{kIdB, kIdA, "127.0.0.1", bPort};
    stranger.SendBuf(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(bPort), data.data(),
                     data.size());
    const Bytes punchDatagram = peer::Datagram(false, peer::kPunch, punch.Pack());
    stranger.SendBuf(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(bPort),
                     punchDatagram.data(), punchDatagram.size());
    // Through the server: a punch answer naming the stranger, a register answer with a
    // public address, and records longer than they say.
    const peer::PunchAnswerRecord answer{kIdB,        kIdA, "127.0.0.1", bPort,
                                         "127.0.0.2", 9,    "127.0.0.2", 9};
    server.SendFrom(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(bPort),
                    peer::Datagram(false, peer::kPunchAnswer, answer.Pack()));
    const peer::RegisterRecord reg{kIdB, "127.0.0.1", bPort, "127.0.0.2", 9};
    server.SendFrom(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(bPort),
                    peer::Datagram(false, peer::kRegister, reg.Pack()));
    // The record claims 0x7FFFFFFF, or 2147483647, bytes of payload while only 100 follow, so a
    // receiver that believed the length would read far beyond the datagram.
    Bytes a7(32, 0);
    peer::WriteU32(a7.data(), peer::kA7PayloadLength, 0x7FFFFFFF);
    server.SendFrom(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(bPort),
                    peer::Datagram(false, peer::kTypeA7, a7, Bytes(100, 1)));

    // Then one real record through the server: when it arrives, the rest has been handled.
    ASSERT_TRUE(SendData(*a.channel, 77));
    ASSERT_TRUE(WaitFor([&] { return b.fileData.load() >= 1; }));
    // Only the real record with sequence 77 may have counted, and the forged punch must have left
    // B in mode 1.
    EXPECT_EQ(b.fileData.load(), 1);
    EXPECT_EQ(b.lastSequence.load(), 77u);
    EXPECT_EQ(b.channel->Mode(), 1);
    EXPECT_EQ(b.channel->LocalPublicIP(), "127.0.0.1");
    const auto answers = server.Stats().received;
    EXPECT_EQ(answers.count(peer::kPunchAnswer), 0u);  // B answered no stranger's punch
}

// The server's own check: an address exchange names as its sender's public address what the
// server answered that sender's registration with, or nothing before any answer.
TEST(TransServerCheck, AnAddressExchangeMustCarryThePublicAddressOfItsRegisterAnswer) {
    TransServer server;
    TUDP registered, unregistered;
    for (TUDP* s : {&registered, &unregistered}) s->SetActive(true);
    const auto send = [&](TUDP& from, std::uint8_t type, std::span<const std::uint8_t> record) {
        const Bytes d = peer::Datagram(true, type, record);
        from.SendBuf(server.Ip(), server.Port(), d.data(), d.size());
    };
    // The public address is left empty with port 0, as a sender does not know it before the
    // answer.
    const peer::RegisterRecord reg{kIdA, "127.0.0.1", registered.BoundPort(), "", 0};
    send(registered, peer::kRegister, reg.Pack());
    // The first three rows depend on an answered registration, so no exchange is sent before the
    // server has counted it.
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.registrations == 1; }));
    const std::uint32_t port = registered.BoundPort();
    struct Row {
        const char* what;
        TUDP* from;
        std::string publicIP;
        std::uint32_t publicPort;
        bool fault;
    };
    // What counts is the answer given, not whether the address is true. The unregistered socket
    // names its real port in the last row and is still at fault, because the server never told it
    // that address; with an empty one it is not.
    const Row table[] = {
        {"the answered address", &registered, "127.0.0.1", port, false},
        {"empty after an answer", &registered, "", 0, true},
        {"another port", &registered, "127.0.0.1", port + 1, true},
        {"empty without an answer", &unregistered, "", 0, false},
        {"an address never given", &unregistered, "127.0.0.1", unregistered.BoundPort(), true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Starts the arrival and violation counts afresh for each row. What the server answered to
        // the registration has to outlast this, since rows two and three are judged by it.
        server.ClearRecords();
        const peer::AddressExchangeRecord exchange{kIdB,        kIdA, "127.0.0.1",  9,
                                                   "127.0.0.1", port, row.publicIP, row.publicPort};
        send(*row.from, peer::kAddressExchange, exchange.Pack());
        ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.arrivals == 1; }));
        EXPECT_EQ(server.Violations().size(), row.fault ? 1u : 0u);
    }
}

// Both ends connect at once after making their channels, long before the server answers
// (it drops the first registrations): each exchange still carries its sender's public address.
TEST(TransServerCheck, ChannelsThatConnectBeforeTheirRegisterAnswerExchangeTheirPublicAddress) {
    test::TransServerKnobs knobs;
    // The server takes in registrations but does not answer, which keeps both channels without a
    // public address for as long as the test wants.
    knobs.silent = true;
    TransServer server(knobs);
    TMySocket a(kIdA, kIdB, server.Ip(), server.Port());
    TMySocket b(kIdB, kIdA, server.Ip(), server.Port());
    // What the negotiation knows before the channels do: the LAN address and its port.
    for (auto [to, about] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        to->SetPeerLanIP("127.0.0.1");
        to->SetPeerLanPort(about->LocalLanPort());
        to->SetPeerPublicIP("127.0.0.1");
        to->SetPeerPublicPort(about->LocalLanPort());
    }
    // Made after the channels and therefore destroyed before them, so they are not stepped while
    // they are being taken down.
    Stepper stepper({&a, &b});
    a.Connect();
    b.Connect();
    // Six unanswered registrations show that the channels keep trying; by then both have long been
    // told to connect, yet no address exchange may have gone out.
    ASSERT_TRUE(server.WaitUntil([](const auto& s) { return s.registrations >= 6; }));
    EXPECT_EQ(server.Stats().received.count(peer::kAddressExchange), 0u);
    server.UpdateKnobs([](test::TransServerKnobs& k) { k.silent = false; });
    // Checking count() first matters, because at() throws for a type the server has not yet
    // received.
    ASSERT_TRUE(server.WaitUntil(
        [](const auto& s) { return s.received.count(0xAC) && s.received.at(0xAC) == 6; }));
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
    for (const auto& arrival : server.Arrivals()) {
        // Byte 5 of a datagram holds the record type and the record itself starts at byte 6. Other
        // arrivals, such as registrations, are passed over.
        if (arrival.bytes[5] != peer::kAddressExchange) continue;
        const auto r = peer::AddressExchangeRecord::Parse(arrival.bytes.data() + 6);
        EXPECT_EQ(r.senderPublicIP, "127.0.0.1");
        // Compared with the port the server saw the datagram come from, so a sender that put in
        // its peer's port by mistake would be caught.
        EXPECT_EQ(r.senderPublicPort, arrival.port);
    }
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// Repeats the exchange through the interface the file sessions use, whose handlers also receive
// the record's size. The channels come from the factory, and addresses are handed over as one
// value in place of four calls.
TEST(MySocketFileChannel, HandsTheSessionsTheirRecordsWithTheirSizesOverARealChannel) {
    test::TransServer server;
    const auto make = MySocketChannelFactory(SystemClock::Instance());
    auto a = make(kIdA, kIdB, server.Ip(), server.Port());
    auto b = make(kIdB, kIdA, server.Ip(), server.Port());
    // Zero means that nothing has arrived yet, which is what the last wait looks for. They are
    // atomic because the handlers may run on another thread.
    std::atomic<std::size_t> dataSize{0}, requestSize{0};
    b->OnFileData = [&](const std::uint8_t*, std::size_t size) { dataSize = size; };
    a->OnFileRequest = [&](const std::uint8_t*, std::size_t size) { requestSize = size; };
    // Declared after the channels and the sizes, so it is stopped and joined before anything it
    // uses goes away.
    std::jthread timer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            a->Step();
            b->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(test::WaitFor([&] {
        return a->LocalAddresses().PublicPort != 0 && b->LocalAddresses().PublicPort != 0;
    }));
    EXPECT_EQ(a->LocalAddresses().LanIP, "127.0.0.1");
    // Done only after both public ports are known; an earlier copy would pass on an address with
    // port 0.
    a->SetPeerAddresses(b->LocalAddresses());
    b->SetPeerAddresses(a->LocalAddresses());
    b->Connect();
    a->Connect();
    Bytes data(1448, 0), request(136, 0);
    ASSERT_TRUE(a->SendFileData(data.data(), data.size()));
    ASSERT_TRUE(b->SendFileRequest(request.data(), request.size()));
    ASSERT_TRUE(test::WaitFor([&] { return dataSize.load() != 0 && requestSize.load() != 0; }));
    // The two records differ in size, 1448 and 136 bytes, so a size that was mixed up or fixed
    // would show.
    EXPECT_EQ(dataSize.load(), 1448u);
    EXPECT_EQ(requestSize.load(), 136u);
}

}  // namespace
}  // namespace kal
