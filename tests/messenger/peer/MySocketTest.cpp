/*
 * Drives one TMySocket through a recording fake transport and a fake clock, and checks what it
 * sends, when and where, and which received datagrams reach its owner. The fixture builds the
 * channel, helpers forge datagrams from the server, the peer or a stranger, and stepping the clock
 * runs the channel's timers, all on the test's own thread. The tests follow a channel's life:
 * registering with the server, exchanging addresses, punching, going from relayed to direct, then
 * sending records, metering the rate and keeping alive. State carries over inside a test, so the
 * order of deliveries matters. The last test checks the record layouts without a channel.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/PeerRecords.h"
#include "tests/messenger/peer/ChannelTestIds.h"
#include "tests/messenger/peer/FakePeerTransport.h"
#include "tests/support/FakeClock.h"

namespace kal {
namespace {

using peer::PeerAddress;
using test::FakeClock;
using test::FakePeerTransport;
using test::SentDatagram;
using Bytes = std::vector<std::uint8_t>;

using test::kOwnId;
using test::kOwnLan;
using test::kOwnPort;
using test::kOwnPublic;
using test::kPeerId;
using test::kPeerLan;
using test::kPeerPublic;
using test::kServer;
using test::kStranger;

std::string Dotted(const PeerAddress& a) { return peer::DottedText(a.ip); }

// A relayed datagram is the five bytes "kalvo", the type byte and the record; a direct one starts
// with the type byte. The size test comes first because a direct keep-alive is a single byte and
// memcmp would read past its end.
bool Relayed(const SentDatagram& d) {
    return d.bytes.size() > 5 && std::memcmp(d.bytes.data(), "kalvo", 5) == 0;
}
// The type byte and the record of a sent datagram, whichever its layout.
std::uint8_t TypeOf(const SentDatagram& d) { return d.bytes[Relayed(d) ? 5 : 0]; }
// The record begins at offset 6 when relayed and at offset 1 when direct, so the same field
// offsets serve both layouts. The pointer aims into d.bytes and is valid only as long as that
// datagram lives, which is why the tests parse from a named copy of the log.
const std::uint8_t* RecordOf(const SentDatagram& d) {
    return d.bytes.data() + (Relayed(d) ? 6 : 1);
}

// Builds what a test hands to the channel: everything delivered here has the direct layout, also
// when it is said to come from the server.
Bytes Direct(std::uint8_t type, std::span<const std::uint8_t> record, Bytes payload = {}) {
    return peer::Datagram(false, type, record, payload);
}

// A zeroed record of exactly the size its type demands, for tests in which only the length and the
// source of a datagram decide.
Bytes Record(std::uint8_t type) { return Bytes(peer::RecordSize(type), 0); }

// Holds one channel with its fake socket, clock and log. All callbacks that hand a record to the
// owner share the counter `events`, so a test sees whether a datagram got through, not which
// callback took it.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { Make(); }

    // Also called inside a test for a fresh channel on the same clock and log. The constructor
    // sends the first registration at once, so that datagram is already in the log when this
    // returns, and a test that counts sends clears the log afterwards.
    void Make() {
        auto transport = std::make_unique<FakePeerTransport>(log, clock, kOwnLan, kOwnPort);
        // The raw pointer is taken before the move, since the channel owns the transport from then
        // on. It is valid only until the channel is replaced or destroyed.
        net = transport.get();
        // The server's IP goes in in network order, its port in host order, while the addresses in
        // the log are in host order throughout.
        channel = std::make_unique<TMySocket>(kOwnId, kPeerId, htonl(kServer.ip), kServer.port,
                                              std::move(transport), clock);
        channel->OnRegisterFailed = [this] { ++registerFailed; };
        channel->OnFileData = [this](const std::uint8_t*) { ++events; };
        channel->OnFileRequest = [this](const std::uint8_t*) { ++events; };
        channel->OnSessionHeader = [this](const std::uint8_t*) { ++events; };
        channel->OnSessionData = [this](const std::uint8_t*, const std::uint8_t*) { ++events; };
        channel->OnType9E = [this](const std::uint8_t*) { ++events; };
        channel->OnTypeA7 = [this](const std::uint8_t*, const std::uint8_t*) { ++events; };
        channel->OnRate = [this](const std::string& text) { rates.push_back(text); };
    }

    // What the negotiation gave for the peer.
    void Negotiate() {
        channel->SetPeerLanIP(Dotted(kPeerLan));
        channel->SetPeerLanPort(kPeerLan.port);
        channel->SetPeerPublicIP(Dotted(kPeerPublic));
        channel->SetPeerPublicPort(kPeerPublic.port);
    }

    // The channel's handlers run inside this call, so a test can check their effect on the next
    // line without stepping the clock.
    void Deliver(const PeerAddress& from, const Bytes& bytes) {
        net->Deliver(from.ip, static_cast<std::uint16_t>(from.port), bytes);
    }

    // The server's answer names the user it is for and the public address it saw. The defaults
    // make a valid one; a test changes the id or the source to make one that must be ignored.
    void AnswerRegistration(std::uint32_t id = kOwnId, PeerAddress seen = kOwnPublic,
                            PeerAddress from = kServer) {
        const peer::RegisterRecord answer{id, "192.0.2.10", kOwnPort, Dotted(seen), seen.port};
        Deliver(from, Direct(peer::kRegister, answer.Pack()));
    }

    // Steps the owner's timer every 10 ms for `ms`.
    void Run(std::uint32_t ms) {
        // The clock moves before the step, so the channel is stepped at 10, 20 and so on up to and
        // including `ms`, but not at the present moment. Run(5090) followed by Run(10) therefore
        // puts exactly one step, the one at 5100, in the second call.
        for (std::uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            channel->Step();
        }
    }

    // Background traffic such as registrations and rate probes lands in the same log, so tests
    // that span a long time pick out their type instead of counting everything.
    std::vector<SentDatagram> SentOfType(std::uint8_t type) const {
        std::vector<SentDatagram> out;
        for (const auto& d : log.Copy())
            if (TypeOf(d) == type) out.push_back(d);
        return out;
    }

    // Punches both peer addresses and has the peer's punch answer name `arrived`.
    void GoDirect(PeerAddress arrived = kPeerPublic) {
        // The order matters: the registration is answered first so that Connect need not wait for
        // it, and 400 ms cover the whole schedule, whose last datagram leaves at 270 ms. An answer
        // delivered before its address was punched would be ignored and the channel would stay
        // relayed.
        Negotiate();
        AnswerRegistration();
        channel->Connect();
        Run(400);
        Deliver(kServer, PunchAnswer(kPeerId, kOwnId, arrived));
    }

    // The parameters run sender then target, the record target then sender. `arrived` fills both
    // the arrived and the source address; it is the address of the peer that the channel's punch
    // reached.
    static Bytes PunchAnswer(std::uint32_t sender, std::uint32_t target, PeerAddress arrived) {
        const peer::PunchAnswerRecord r{target,          sender,          Dotted(kOwnPublic),
                                        kOwnPublic.port, Dotted(arrived), arrived.port,
                                        Dotted(arrived), arrived.port};
        return Direct(peer::kPunchAnswer, r.Pack());
    }

    // The transport keeps references to the clock and the log, so both are declared before the
    // channel: members are destroyed in reverse order and the channel goes first. The start at
    // 5000 is the base of the absolute times in the tests.
    FakeClock clock{5000};
    FakePeerTransport::Log log;
    FakePeerTransport* net = nullptr;
    std::unique_ptr<TMySocket> channel;
    int registerFailed = 0;
    int events = 0;
    std::vector<std::string> rates;
};

// The first attempt leaves at creation and the 51st 5000 ms later. The failure is reported one
// more interval on, at 5100 ms, which leaves the last attempt the same time for an answer as the
// others.
TEST_F(ChannelTest, ASilentServerGets51RegistrationsAHundredMillisecondsApartThenRegisterFails) {
    Run(5090);
    EXPECT_EQ(registerFailed, 0);
    Run(10);
    EXPECT_EQ(registerFailed, 1);
    // The failure is reported once and no attempt follows it; the count of 51 below covers these
    // 2000 ms too.
    Run(2000);
    EXPECT_EQ(registerFailed, 1);

    const auto sent = SentOfType(peer::kRegister);
    ASSERT_EQ(sent.size(), 51u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].at, 5000 + 100 * i);
        // Five bytes of prefix, the type byte and a 44-byte record: a 4-byte id and two addresses
        // of 20 bytes.
        EXPECT_EQ(sent[i].bytes.size(), 50u);
        EXPECT_TRUE(Relayed(sent[i]));
        EXPECT_EQ(sent[i].ip, kServer.ip);
        EXPECT_EQ(sent[i].port, kServer.port);
        const auto r = peer::RegisterRecord::Parse(RecordOf(sent[i]));
        EXPECT_EQ(r.userId, kOwnId);
        EXPECT_EQ(r.lanIP, "192.0.2.10");  // the interface toward the server, not the host name
        EXPECT_EQ(r.lanPort, kOwnPort);
        // The public address stays empty in each attempt because only the server's answer can tell
        // it.
        EXPECT_EQ(r.publicIP, "");
        EXPECT_EQ(r.publicPort, 0u);
    }
    // Giving up does not end the registering state; only an answer does.
    EXPECT_TRUE(channel->Registering());
    EXPECT_EQ(channel->LocalPublicIP(), "");
}

// An answer counts only if it names this user and comes from the server's address. Both conditions
// are tried one at a time, before the valid answer, because a known address is not replaced later
// and would hide a wrong acceptance.
TEST_F(ChannelTest, TheOwnRegisterAnswerSetsThePublicAddressOnceAndEndsTheAttempts) {
    Run(250);
    AnswerRegistration(kOwnId + 1);                     // another user's answer changes nothing
    AnswerRegistration(kOwnId, kOwnPublic, kStranger);  // nor one from elsewhere
    EXPECT_TRUE(channel->Registering());
    EXPECT_EQ(channel->LocalPublicPort(), 0u);

    AnswerRegistration();
    EXPECT_FALSE(channel->Registering());
    EXPECT_EQ(channel->LocalPublicIP(), Dotted(kOwnPublic));
    EXPECT_EQ(channel->LocalPublicPort(), kOwnPublic.port);
    // Long enough to pass the 5100 ms at which an unanswered registration would have failed, so
    // both the end of the attempts and the missing failure report are shown.
    Run(6000);
    EXPECT_EQ(SentOfType(peer::kRegister).size(), 3u);  // at 0, 100 and 200 ms
    EXPECT_EQ(registerFailed, 0);

    // A later answer clears Registering again but never replaces a known address.
    AnswerRegistration(kOwnId, kStranger);
    EXPECT_EQ(channel->LocalPublicIP(), Dotted(kOwnPublic));
    EXPECT_FALSE(channel->Registering());
}

// Offsets count from Connect: the exchanges leave at 70, 120 and 170 ms, the LAN punch together
// with the last exchange, the public punch 50 ms later and the punch request 50 ms after that.
TEST_F(ChannelTest, ConnectExchangesAddressesThriceThenPunchesLanAndPublicThenRequestsAPunch) {
    Negotiate();
    AnswerRegistration();
    // Drops the registration sent at creation, so that the log holds only what Connect causes.
    log.sent.clear();
    const std::uint32_t start = clock.Now();
    channel->Connect();
    // Stays below 1000 ms, when the first rate probe would join the log and break the exact count
    // of six.
    Run(500);

    const auto sent = log.Copy();
    ASSERT_EQ(sent.size(), 6u);
    struct Expected {
        std::uint32_t at;
        std::uint8_t type;
        std::size_t length;
        PeerAddress to;
    };
    // The lengths show the layout as well: exchanges are relayed (6 + 68 = 74), punches go
    // straight to the peer (1 + 28 = 29), and the punch request carries the same 28-byte record
    // relayed (6 + 28 = 34).
    const Expected table[] = {
        {70, peer::kAddressExchange, 74, kServer},  {120, peer::kAddressExchange, 74, kServer},
        {170, peer::kAddressExchange, 74, kServer}, {170, peer::kPunch, 29, kPeerLan},
        {220, peer::kPunch, 29, kPeerPublic},       {270, peer::kPunchRequest, 34, kServer},
    };
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].at - start, table[i].at);
        EXPECT_EQ(TypeOf(sent[i]), table[i].type);
        EXPECT_EQ(sent[i].bytes.size(), table[i].length);
        EXPECT_EQ(sent[i].ip, table[i].to.ip);
        EXPECT_EQ(sent[i].port, table[i].to.port);
    }
    const auto exchange = peer::AddressExchangeRecord::Parse(RecordOf(sent[0]));
    EXPECT_EQ(exchange.targetId, kPeerId);
    EXPECT_EQ(exchange.senderId, kOwnId);
    EXPECT_EQ(exchange.targetPublicIP, Dotted(kPeerPublic));
    EXPECT_EQ(exchange.targetPublicPort, kPeerPublic.port);
    EXPECT_EQ(exchange.senderLanIP, "192.0.2.10");
    EXPECT_EQ(exchange.senderLanPort, kOwnPort);
    EXPECT_EQ(exchange.senderPublicIP, Dotted(kOwnPublic));
    EXPECT_EQ(exchange.senderPublicPort, kOwnPublic.port);
    const auto punch = peer::PunchRecord::Parse(RecordOf(sent[4]));
    EXPECT_EQ(punch.targetId, kPeerId);
    EXPECT_EQ(punch.senderId, kOwnId);
    EXPECT_EQ(punch.ip, Dotted(kPeerPublic));  // the address punched
    EXPECT_EQ(punch.port, kPeerPublic.port);
    // The request names the peer's public address, not the LAN one, although both were punched.
    const auto request = peer::PunchRecord::Parse(RecordOf(sent[5]));
    EXPECT_EQ(request.ip, Dotted(kPeerPublic));
}

// A Connect made while the registration runs (the receiving session and the desktop viewer
// connect right after creating their channel) waits for the server's answer, or for the last
// attempt, and never holds up its caller.
TEST_F(ChannelTest, AConnectBeforeTheRegisterAnswerExchangesOnceTheServerHasAnswered) {
    struct Row {
        const char* what;
        std::uint32_t answerAfter;  // ms after Connect; 0: never answered
        // The earliest time of the first exchange, in ms after Connect: the usual 70 ms count from
        // the server's answer, or from the end of the registration at 5100 ms if none comes.
        std::uint32_t exchangeAfter;
        PeerAddress carried;
    };
    const Row table[] = {
        {"answered after 300 ms", 300, 300 + 70, kOwnPublic},
        {"never answered", 0, 5100 + 70, {0, 0}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // A fresh channel for each row, since its registration schedule starts at creation. The
        // clock does not move between here and Connect, so offsets from `start` are offsets from
        // creation too.
        Make();
        log.sent.clear();
        Negotiate();
        const std::uint32_t start = clock.Now();
        channel->Connect();
        const auto exchanges = [&] { return SentOfType(peer::kAddressExchange); };
        if (row.answerAfter != 0) {
            Run(row.answerAfter);
            EXPECT_TRUE(exchanges().empty());
            EXPECT_TRUE(SentOfType(peer::kPunch).empty());
            AnswerRegistration();
        }
        // Stops one step before the exchange is due: in the first row 370 - 300 - 10 = 60 ms, in
        // the second 5170 - 0 - 10 = 5160 ms. The arithmetic is unsigned, so exchangeAfter must
        // exceed the time already run by at least 10.
        Run(row.exchangeAfter - (clock.Now() - start) - 10);
        EXPECT_TRUE(exchanges().empty());
        EXPECT_TRUE(SentOfType(peer::kPunchRequest).empty());
        Run(400);
        const auto sent = exchanges();
        ASSERT_EQ(sent.size(), 3u);
        // Each side's step runs the waiting exchange: within one 10 ms step of the schedule.
        EXPECT_LE(sent[0].at - start, row.exchangeAfter + 10);
        const auto exchange = peer::AddressExchangeRecord::Parse(RecordOf(sent[0]));
        // Without an answer the exchange still goes out, with an empty public address and port 0;
        // the peer then learns only the LAN address from it.
        EXPECT_EQ(exchange.senderPublicIP, row.carried.ip ? Dotted(row.carried) : "");
        EXPECT_EQ(exchange.senderPublicPort, row.carried.port);
        EXPECT_EQ(exchange.targetPublicIP, Dotted(kPeerPublic));
        EXPECT_EQ(SentOfType(peer::kPunch).size(), 2u);
        EXPECT_EQ(SentOfType(peer::kPunchRequest).size(), 1u);
    }
}

// Each ignored row breaks one condition of a valid answer and keeps the others. These rows come
// first because the first accepted answer settles the address, and afterwards a wrongly accepted
// one could no longer show.
TEST_F(ChannelTest, OnlyAPunchAnswerThroughTheServerNamingAPunchedNegotiatedAddressGoesDirect) {
    Negotiate();
    AnswerRegistration();
    channel->Connect();
    Run(400);
    const PeerAddress unpunchedPort{kPeerPublic.ip, kPeerPublic.port + 1};
    struct Row {
        const char* what;
        PeerAddress from;
        Bytes datagram;
    };
    const Row ignored[] = {
        {"not through the server", kPeerPublic, PunchAnswer(kPeerId, kOwnId, kPeerPublic)},
        {"from a third user", kServer, PunchAnswer(kPeerId + 7, kOwnId, kPeerPublic)},
        {"for another user", kServer, PunchAnswer(kPeerId, kOwnId + 7, kPeerPublic)},
        {"naming an address not punched", kServer, PunchAnswer(kPeerId, kOwnId, kStranger)},
        {"naming a port not punched", kServer, PunchAnswer(kPeerId, kOwnId, unpunchedPort)},
        {"one byte short", kServer,
         [] {
             // Takes the last byte off an otherwise valid answer, so that only the length can be
             // the reason to drop it.
             Bytes b = PunchAnswer(kPeerId, kOwnId, kPeerPublic);
             b.pop_back();
             return b;
         }()},
    };
    for (const auto& row : ignored) {
        SCOPED_TRACE(row.what);
        Deliver(row.from, row.datagram);
        // Mode 1 means relayed through the server, mode 0 direct to the confirmed address.
        EXPECT_EQ(channel->Mode(), 1);
        EXPECT_EQ(channel->DirectIP(), "");
    }
    Deliver(kServer, PunchAnswer(kPeerId, kOwnId, kPeerLan));
    EXPECT_EQ(channel->Mode(), 0);
    EXPECT_EQ(channel->DirectIP(), Dotted(kPeerLan));
    EXPECT_EQ(channel->DirectPort(), kPeerLan.port);
    // The first answer wins.
    Deliver(kServer, PunchAnswer(kPeerId, kOwnId, kPeerPublic));
    EXPECT_EQ(channel->DirectIP(), Dotted(kPeerLan));
}

// The channel has neither connected nor had its registration answered here: the negotiated
// addresses alone decide who gets an answer. The peer is recognised by its host at any port,
// together with both ids in the record.
TEST_F(ChannelTest, APunchFromThePeerIsAnsweredThroughTheServerWithWhereItArrivedAndItsSource) {
    Negotiate();
    const PeerAddress natSource{kPeerPublic.ip, 31337};  // a symmetric NAT's other port
    const peer::PunchRecord punch{kOwnId, kPeerId, "192.0.2.10", kOwnPort};
    struct Row {
        const char* what;
        PeerAddress from;
        peer::PunchRecord record;
        bool answered;
    };
    const Row table[] = {
        {"from a stranger", kStranger, punch, false},
        {"spoofed sender id", natSource, {kOwnId, kPeerId + 1, "192.0.2.10", kOwnPort}, false},
        {"for another user", natSource, {kOwnId + 1, kPeerId, "192.0.2.10", kOwnPort}, false},
        {"from the peer's host at any port", natSource, punch, true},
        {"from the peer's LAN address", kPeerLan, punch, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        log.sent.clear();
        Deliver(row.from, Direct(peer::kPunch, row.record.Pack()));
        const auto answers = SentOfType(peer::kPunchAnswer);
        ASSERT_EQ(answers.size(), row.answered ? 1u : 0u);
        if (!row.answered) continue;
        EXPECT_EQ(answers[0].bytes.size(), 74u);
        EXPECT_EQ(answers[0].ip, kServer.ip);
        const auto a = peer::PunchAnswerRecord::Parse(RecordOf(answers[0]));
        EXPECT_EQ(a.targetId, kPeerId);
        EXPECT_EQ(a.senderId, kOwnId);
        // The peer's negotiated public address, which tells the server where to forward the
        // answer.
        EXPECT_EQ(a.targetPublicIP, Dotted(kPeerPublic));
        EXPECT_EQ(a.arrivedIP, "192.0.2.10");
        EXPECT_EQ(a.arrivedPort, kOwnPort);
        EXPECT_EQ(a.sourceIP, Dotted(row.from));
        EXPECT_EQ(a.sourcePort, row.from.port);
    }
}

// An exchange may move the port of a known host but not bring in a new host. The LAN and the
// public address are judged separately, so one can be taken from a record while the other is
// refused.
TEST_F(ChannelTest, AnAddressExchangeReplacesOnlyNegotiatedHostsAndPunchesThem) {
    Negotiate();
    const PeerAddress movedLan{kPeerLan.ip, 5001};
    const auto exchange = [&](std::uint32_t sender, PeerAddress lan, PeerAddress pub) {
        const peer::AddressExchangeRecord r{kOwnId,          sender,      Dotted(kOwnPublic),
                                            kOwnPublic.port, Dotted(lan), lan.port,
                                            Dotted(pub),     pub.port};
        return Direct(peer::kAddressExchange, r.Pack());
    };
    // Both records carry the moved LAN port, so accepting either would show in PeerLanPort.
    Deliver(kServer, exchange(kPeerId + 1, movedLan, kPeerPublic));  // spoofed id
    Deliver(kPeerPublic, exchange(kPeerId, movedLan, kPeerPublic));  // not through the server
    EXPECT_EQ(channel->PeerLanPort(), kPeerLan.port);
    EXPECT_TRUE(SentOfType(peer::kPunch).empty());

    // A stranger's host never becomes the relay target; the LAN port moves.
    Deliver(kServer, exchange(kPeerId, movedLan, kStranger));
    EXPECT_EQ(channel->PeerLanPort(), 5001u);
    EXPECT_EQ(channel->PeerPublicIP(), Dotted(kPeerPublic));
    Run(200);
    const auto punches = SentOfType(peer::kPunch);
    ASSERT_EQ(punches.size(), 2u);
    // The punch schedule starts from the received exchange without a Connect: first the LAN
    // address at its new port, 50 ms later the kept public address, and the request 100 ms after
    // the first punch.
    EXPECT_EQ(punches[0].port, 5001);
    EXPECT_EQ(punches[1].ip, kPeerPublic.ip);
    EXPECT_EQ(punches[1].at - punches[0].at, 50u);
    ASSERT_EQ(SentOfType(peer::kPunchRequest).size(), 1u);
    EXPECT_EQ(SentOfType(peer::kPunchRequest)[0].at - punches[0].at, 100u);
}

// No Connect precedes this, so nothing has been punched and records straight from the peer do not
// count yet; only those from the server do.
TEST_F(ChannelTest, RecordsForTheOwnerCountFromTheServerOrThePeerAndOnlyWhenWhole) {
    Negotiate();
    // `chunk` is the payload length the record claims and `total` that of the whole frame. The
    // claim is set apart from the bytes really attached, so that the two can disagree.
    const auto header = [](std::uint32_t chunk, std::uint32_t total) {
        Bytes h = Record(peer::kSessionData);
        peer::WriteU32(h.data(), peer::kHeaderChunkLength, chunk);
        peer::WriteU32(h.data(), peer::kHeaderTotalLength, total);
        return h;
    };
    const auto a7 = [](std::uint32_t length) {
        Bytes r = Record(peer::kTypeA7);
        peer::WriteU32(r.data(), peer::kA7PayloadLength, length);
        return r;
    };
    const auto cut = [](Bytes b) {
        b.pop_back();
        return b;
    };
    const PeerAddress peerAnyPort{kPeerPublic.ip, 1234};
    struct Row {
        const char* what;
        PeerAddress from;
        Bytes datagram;
        int events;
    };
    // For the two types with a payload the claimed length must fit the bytes received and must not
    // exceed 2048. The 2049-byte row really carries its 2049 bytes, so only the limit can refuse
    // it. A claim of 0xFFFFFFFF would wrap a 32-bit sum with the record size and look small. The
    // empty datagram has not even a type byte to read.
    const Row table[] = {
        {"file data from the server", kServer, Direct(peer::kFileData, Record(peer::kFileData)), 1},
        {"file data from another port of the peer's host", peerAnyPort,
         Direct(peer::kFileData, Record(peer::kFileData)), 0},
        {"file data from a stranger", kStranger, Direct(peer::kFileData, Record(peer::kFileData)),
         0},
        {"file data one byte short", kServer, cut(Direct(peer::kFileData, Record(peer::kFileData))),
         0},
        {"file request", kServer, Direct(peer::kFileRequest, Record(peer::kFileRequest)), 1},
        {"file request short", kServer, cut(Direct(peer::kFileRequest, Record(peer::kFileRequest))),
         0},
        {"session header", kServer, Direct(peer::kSessionHeader, Record(peer::kSessionHeader)), 1},
        {"session header from the peer before any punch", kPeerLan,
         Direct(peer::kSessionHeader, Record(peer::kSessionHeader)), 0},
        {"session data", kServer, Direct(peer::kSessionData, header(3, 9), Bytes(3, 7)), 1},
        {"session data with total 0 is a header", kServer, Direct(peer::kSessionData, header(3, 0)),
         1},
        {"session data longer than received", kServer,
         Direct(peer::kSessionData, header(9, 9), Bytes(3, 7)), 0},
        {"session data above 2048", kServer,
         Direct(peer::kSessionData, header(2049, 4000), Bytes(2049, 7)), 0},
        {"0x9E", kServer, Direct(peer::kType9E, Record(peer::kType9E)), 1},
        {"0xA7 with its payload", kServer, Direct(peer::kTypeA7, a7(4), Bytes(4, 1)), 1},
        {"0xA7 longer than received", kServer, Direct(peer::kTypeA7, a7(5), Bytes(4, 1)), 0},
        {"0xA7 above 2048", kServer, Direct(peer::kTypeA7, a7(0xFFFFFFFF), Bytes(4, 1)), 0},
        {"keep-alive", kPeerLan, Bytes{peer::kKeepAlive}, 0},
        {"unknown type", kServer, Bytes(100, 0x42), 0},
        {"empty", kServer, Bytes{}, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        events = 0;
        Deliver(row.from, row.datagram);
        EXPECT_EQ(events, row.events);
    }
}

// Desktop and file records straight from the peer count only from the address and port that the
// punch confirmed (until then, from one that this channel punched) or from where the peer's own
// punch came: another port of the peer's host is anyone on that host. The server's relay counts
// throughout.
TEST_F(ChannelTest, DirectRecordsCountOnlyFromThePunchedAndThenTheConfirmedAddress) {
    // One unchanged datagram serves all sources below, so the address it comes from is all that
    // decides.
    const Bytes chunk = Direct(peer::kSessionHeader, Record(peer::kSessionHeader));
    const PeerAddress spareLan{kPeerLan.ip, kPeerLan.port + 1};
    const PeerAddress sparePublic{kPeerPublic.ip, kPeerPublic.port + 1};
    struct Row {
        const char* what;
        PeerAddress from;
        int events;
    };
    Negotiate();
    AnswerRegistration();
    channel->Connect();
    Run(400);
    // The first phase needs a channel that has punched but has no confirmation yet.
    ASSERT_EQ(channel->Mode(), 1);
    // The peer behind a NAT that gives each destination a port of its own punches from there.
    const PeerAddress natSource{kPeerPublic.ip, 31337};
    // This punch, from a known host and with the right ids, adds its source to the addresses whose
    // records count, although the channel never punched that port.
    Deliver(natSource, Direct(peer::kPunch,
                              peer::PunchRecord{kOwnId, kPeerId, "192.0.2.10", kOwnPort}.Pack()));
    const auto expectEvents = [&](const char* phase, std::initializer_list<Row> rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(phase) + ", from " + row.what);
            events = 0;
            Deliver(row.from, chunk);
            EXPECT_EQ(events, row.events);
        }
    };
    expectEvents("punched", {
                                {"the server", kServer, 1},
                                {"the punched LAN address", kPeerLan, 1},
                                {"the punched public address", kPeerPublic, 1},
                                {"a spare port of the LAN host", spareLan, 0},
                                {"a spare port of the public host", sparePublic, 0},
                                {"where the peer's punch came from", natSource, 1},
                                {"a stranger", kStranger, 0},
                            });
    // Confirming the public address narrows the accepted sources: the LAN address, accepted a
    // moment ago, stops counting, while the source of the peer's own punch keeps its place.
    Deliver(kServer, PunchAnswer(kPeerId, kOwnId, kPeerPublic));
    ASSERT_EQ(channel->Mode(), 0);
    expectEvents("confirmed", {
                                  {"the server", kServer, 1},
                                  {"the confirmed address", kPeerPublic, 1},
                                  {"the LAN address the punch did not confirm", kPeerLan, 0},
                                  {"a spare port of the confirmed host", sparePublic, 0},
                                  {"where the peer's punch came from", natSource, 1},
                                  {"a stranger", kStranger, 0},
                              });
}

TEST_F(ChannelTest, ARelayedRecordCarriesThePeerPublicAddressAndADirectOneGoesAsItIs) {
    // Before the peer's address is known there is nowhere for the server to forward to.
    const Bytes early(peer::RecordSize(peer::kFileData), 0);
    EXPECT_FALSE(channel->SendFileData(early.data(), early.size()));
    EXPECT_TRUE(SentOfType(peer::kFileData).empty());
    Negotiate();
    struct Row {
        std::uint8_t type;
        // `target` is the offset in the record where the peer's 20-byte public address goes when
        // relayed. A session header has 56 bytes: 62 relayed, 57 direct, with the address in its
        // last 20 bytes from offset 36.
        std::size_t relayedLength, directLength, target;
    };
    const Row table[] = {
        {peer::kFileData, 1454, 1449, 1428},
        {peer::kFileRequest, 142, 137, 108},
        {peer::kSessionHeader, 62, 57, 36},
    };
    const auto send = [&](std::uint8_t type, const Bytes& r, std::size_t size) {
        if (type == peer::kFileData) return channel->SendFileData(r.data(), size);
        if (type == peer::kFileRequest) return channel->SendFileRequest(r.data(), size);
        return channel->SendSessionHeader(r.data(), size);
    };
    for (const auto& row : table) {
        SCOPED_TRACE(int(row.type));
        // The filler makes it visible which bytes the channel overwrites: at `target` when
        // relayed, none when direct.
        Bytes r(peer::RecordSize(row.type), 0x5A);
        EXPECT_FALSE(send(row.type, r, r.size() - 1));  // a record of the wrong size
        log.sent.clear();
        ASSERT_TRUE(send(row.type, r, r.size()));
        const auto sent = log.Copy();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes.size(), row.relayedLength);
        EXPECT_EQ(sent[0].ip, kServer.ip);
        EXPECT_EQ(peer::ReadAddress(RecordOf(sent[0]), row.target), kPeerPublic);
        EXPECT_EQ(RecordOf(sent[0])[0], 0x5A);
    }
    // Session data: 63 + n relayed, with a zero byte after the payload.
    Bytes h(56, 0);
    peer::WriteU32(h.data(), peer::kHeaderChunkLength, 10);
    const Bytes payload(10, 0x33);
    log.sent.clear();
    ASSERT_TRUE(channel->SendSessionData(h.data(), payload.data()));
    // 6 bytes of prefix and type, 56 of header, 10 of payload and the closing zero make 73.
    ASSERT_EQ(log.Copy().at(0).bytes.size(), 73u);
    EXPECT_EQ(log.Copy().at(0).bytes.back(), 0);
    peer::WriteU32(h.data(), peer::kHeaderChunkLength, 2049);
    // The buffer holds only 10 bytes, so a length above 2048 has to be refused before the payload
    // is read.
    EXPECT_FALSE(channel->SendSessionData(h.data(), payload.data()));

    // The same channel goes direct, and the table is run again against the peer's address instead
    // of the server's.
    GoDirect();
    ASSERT_EQ(channel->Mode(), 0);
    for (const auto& row : table) {
        SCOPED_TRACE(int(row.type));
        Bytes r(peer::RecordSize(row.type), 0x5A);
        log.sent.clear();
        ASSERT_TRUE(send(row.type, r, r.size()));
        const auto sent = log.Copy();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes.size(), row.directLength);
        EXPECT_EQ(sent[0].ip, kPeerPublic.ip);
        EXPECT_EQ(sent[0].port, kPeerPublic.port);
        EXPECT_EQ(RecordOf(sent[0])[row.target], 0x5A);  // left as the caller wrote it
    }
}

TEST_F(ChannelTest, SessionFramesAreChunkedWithAnEndMarkerFromThreeChunksOn) {
    Negotiate();
    channel->ChunkSize = 1024;
    // The channel waits between chunks through this hook. Moving the fake clock instead of
    // sleeping puts the pacing into the log's timestamps.
    channel->Pause = [this](std::uint32_t ms) { clock.Advance(ms); };
    struct Row {
        std::size_t total;
        std::vector<std::uint32_t> chunks;  // lengths sent, the marker as 0
    };
    // Two chunks or fewer go without a marker. 2049 bytes make 1024 + 1024 + 1 and then an empty
    // chunk as the marker; an empty frame sends nothing and still succeeds.
    const Row table[] = {
        {0, {}},
        {1, {1}},
        {2048, {1024, 1024}},
        {2049, {1024, 1024, 1, 0}},
        {3072, {1024, 1024, 1024, 0}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.total);
        Bytes data(row.total);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        const Bytes header(56, 0);
        log.sent.clear();
        EXPECT_TRUE(channel->SendSessionFrame(header.data(), data.data(), data.size()));
        const auto sent = log.Copy();
        ASSERT_EQ(sent.size(), row.chunks.size());
        std::size_t offset = 0;
        // The chunk count in the headers leaves out the marker. Only rows with a marker have four
        // or more entries, so four entries for 2049 bytes give a count of 3.
        const auto count = row.chunks.size() - (row.chunks.size() >= 4 ? 1 : 0);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::uint8_t* h = RecordOf(sent[i]);
            const std::uint32_t length = peer::ReadU32(h, peer::kHeaderChunkLength);
            EXPECT_EQ(length, row.chunks[i]);
            EXPECT_EQ(peer::ReadU32(h, peer::kHeaderChunkCount), count);
            EXPECT_EQ(peer::ReadU32(h, peer::kHeaderTotalLength), row.total);
            // The index starts at 1 and the marker repeats the last one: the four datagrams for
            // 2049 bytes carry 1, 2, 3 and 3.
            EXPECT_EQ(peer::ReadU32(h, peer::kHeaderChunkIndex),
                      std::min<std::size_t>(i + 1, count));
            EXPECT_EQ(sent[i].bytes.size(), 63u + length);
            EXPECT_EQ(0, std::memcmp(h + 56, data.data() + offset, length));
            offset += length;
            if (i > 0) {
                EXPECT_EQ(sent[i].at - sent[i - 1].at, 50u);  // paced on the wire
            }
        }
    }
    // A stream shut down midway sends nothing more.
    std::atomic<bool> shutDown{false};
    // The flag goes up during the wait after the first chunk, so the frame must stop before the
    // second and report failure, with one datagram in the log.
    channel->Pause = [&](std::uint32_t) { shutDown = true; };
    const Bytes header(56, 0), data(5000, 1);
    log.sent.clear();
    EXPECT_FALSE(channel->SendSessionFrame(header.data(), data.data(), data.size(), &shutDown));
    EXPECT_EQ(log.Copy().size(), 1u);
}

TEST(ChannelRateText, CountsBytesKiloAndMegaRoundingHalvesToEven) {
    struct Row {
        std::uint32_t average;
        const char* text;
    };
    // The unit is chosen after rounding: 1048064 / 1024 = 1023.5 rounds to 1024 K and is shown as
    // 1 M, while one byte per second less stays at 1023 K.
    const Row table[] = {
        {0, "0bps"},
        {1023, "1023bps"},
        {1024, "1Kbps"},
        {1535, "1Kbps"},
        {1536, "2Kbps"},
        {2560, "2Kbps"},  // 1.5 and 2.5
        {1048063, "1023Kbps"},
        {1048064, "1Mbps"},  // 1023.5 rounds to 1024
        {1536 * 1024, "2Mbps"},
        {2560 * 1024, "2Mbps"},
        {3584 * 1024, "4Mbps"},
    };
    for (const auto& row : table)
        EXPECT_EQ(TMySocket::RateText(row.average), row.text) << row.average;
}

TEST_F(ChannelTest, TheRateMeterAveragesItsOwnEchoesFromTheServerOverSixtySlots) {
    AnswerRegistration();
    // Forges an echo by backdating the send time it carries, so the round trip is `rtt` without
    // moving the clock. The creation tick tells a channel's own probes from those of another.
    const auto echo = [&](std::uint32_t rtt, std::uint32_t created, PeerAddress from = kServer) {
        const peer::RateProbeRecord probe{clock.Now() - rtt, created};
        Deliver(from, Direct(peer::kRateProbe, probe.Pack()));
    };
    Run(1000);
    const auto probes = SentOfType(peer::kRateProbe);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].bytes.size(), 114u);
    EXPECT_EQ(probes[0].ip, kServer.ip);
    EXPECT_EQ(peer::RateProbeRecord::Parse(RecordOf(probes[0])).createdTick, 5000u);

    echo(100, channel->CreatedTick(), kStranger);  // only the server echoes
    // It adds no sample and reports no rate, yet it uses up a slot, which shifts the numbering of
    // the samples that follow.
    echo(100, channel->CreatedTick() + 1);         // another channel's probe: no sample yet
    EXPECT_TRUE(rates.empty());
    echo(100, channel->CreatedTick());  // 17,920 bytes/s: 17.5 K rounds to 18
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates.back(), "18Kbps");
    // A round trip of 0 ms counts as 1 ms, which also keeps the division by it defined.
    echo(0, channel->CreatedTick());     // at least 1 ms: 1,792,000 bytes/s
    EXPECT_EQ(rates.back(), "884Kbps");  // (17,920 + 1,792,000) / 2 = 904,960 = 883.75 K

    // Sixty slots: slot 1 held the other channel's echo, 2 and 3 the samples above.
    for (int i = 0; i < 57; ++i) echo(1792, channel->CreatedTick());  // 1,000 bytes/s, 4..60
    echo(1792, channel->CreatedTick());                               // wraps to slot 1
    EXPECT_EQ(rates.back(), "30Kbps");   // (17,920 + 1,792,000 + 58,000) / 60 = 31,132
    echo(1792, channel->CreatedTick());  // slot 2
    // All sixty slots now hold 1,000 bytes/s. That is below 1024, so the text is in plain bytes.
    echo(1792, channel->CreatedTick());  // slot 3: the fast sample is gone
    EXPECT_EQ(rates.back(), "1000bps");
}

TEST_F(ChannelTest, TheKeepAliveTickRegistersAgainAndPingsTheDirectAddress) {
    GoDirect();
    ASSERT_EQ(channel->Mode(), 0);
    log.sent.clear();
    // The clock stands at 5400 after GoDirect, so this runs to 35400: past the tick at 35000 and
    // its registration, and through the thirty probes from 6000 to 35000.
    Run(30000);
    const auto keepAlives = SentOfType(peer::kKeepAlive);
    ASSERT_EQ(keepAlives.size(), 1u);
    EXPECT_EQ(keepAlives[0].bytes.size(), 1u);
    EXPECT_EQ(keepAlives[0].ip, kPeerPublic.ip);
    // The periods on the channel's clock, from its creation at 5000: the keep-alive (with its
    // registration) every 30000 ms, the rate probe every 1000 ms.
    EXPECT_EQ(keepAlives[0].at, 5000u + 30000u);
    const auto registrations = SentOfType(peer::kRegister);
    // The tick sends a single registration. It goes unanswered here, and still no further attempt
    // follows in the 400 ms that remain.
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].at, 5000u + 30000u);
    const auto probes = SentOfType(peer::kRateProbe);
    ASSERT_EQ(probes.size(), 30u);
    for (std::size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ(probes[i].at, 5000u + 1000u * (i + 1)) << i;
}

TEST(PeerRecords, SizesAndOffsetsOfTheConnectionRecords) {
    const peer::AddressExchangeRecord x{
        1, 2, "203.0.113.5", 6000, "192.0.2.20", 5000, "203.0.113.6", 6100};
    const auto b = x.Pack();
    // Two 4-byte ids and three addresses of 20 bytes each: a length byte, 15 characters of text
    // and a 4-byte port. The addresses therefore start at 8, 28 and 48, and the first port is at 8
    // + 16 = 24.
    EXPECT_EQ(b.size(), 68u);
    EXPECT_EQ(peer::ReadU32(b.data(), 0), 1u);
    EXPECT_EQ(peer::ReadU32(b.data(), 4), 2u);
    EXPECT_EQ(b[8], 11);  // the text's length byte
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[9]), 11), "203.0.113.5");
    EXPECT_EQ(peer::ReadU32(b.data(), 24), 6000u);
    EXPECT_EQ(peer::ReadAddress(b.data(), 28), (PeerAddress{0xC0000214, 5000}));
    EXPECT_EQ(peer::ReadAddress(b.data(), 48), (PeerAddress{0xCB007106, 6100}));

    // A text is cut to 15 characters; one that is not an address reads as none.
    Bytes r(28, 0);
    // The 19 characters lose their last four, which here leaves a whole address. The limit keeps a
    // long text from running into the port behind it.
    peer::WriteAddress(r.data(), 8, "255.255.255.2550000", 1);
    EXPECT_EQ(peer::ReadAddressText(r.data(), 8), "255.255.255.255");
    EXPECT_EQ(r[8], 15);
    peer::WriteAddress(r.data(), 8, "../etc", 1);
    EXPECT_EQ(peer::ReadAddress(r.data(), 8).ip, 0u);

    // The sizes on the wire, prefix and type included: 6 + 44 and 6 + 108 relayed, 1 + 28 direct.
    EXPECT_EQ(peer::Datagram(true, peer::kRegister, peer::RegisterRecord{}.Pack()).size(), 50u);
    EXPECT_EQ(peer::Datagram(false, peer::kPunch, peer::PunchRecord{}.Pack()).size(), 29u);
    EXPECT_EQ(peer::Datagram(true, peer::kRateProbe, peer::RateProbeRecord{}.Pack()).size(), 114u);
}

}  // namespace
}  // namespace kal
