// Datagrams forged by a third socket on this machine (same address as the relay, another port)
// against both clients. Each forgery is followed by the relay's own datagram along the same
// path; once that one has been taken, the forgery has been too, and anything it drew would
// already sit in the forger's socket.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"
#include "support/UdpCapture.h"
#include "support/WaitFor.h"
#include "tests/avengine/RelayRig.h"
#include "tests/avengine/SeqWrapCases.h"

namespace kal {
namespace {

using test::FakeClock;
using test::kRelayUser;
using test::kRunningTick;
using test::MediaRelayKnobs;
using test::ReceiverAnswer;
using test::RelayPort;
using test::RelayRig;
using test::SenderAnswer;
using test::UdpCapture;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// Forged and real media both come from here with the same layout, so a test that sees one taken
// and the other not can put it down to the source.
Bytes FortyByteMedia(std::uint8_t channel, std::uint32_t seq) {
    const Bytes payload(40, 0x77);
    return MakeMediaDatagram(channel, seq, payload.data(), payload.size());
}

// Keeps one socket for all it sends, so whatever a client sends back to the source of a forgery
// collects there.
struct Forger {
    UdpCapture socket;
    void Send(std::uint16_t port, const Bytes& bytes) { socket.SendTo(port, bytes); }
    // Nothing ever came: whatever a forgery drew was sent before this is asked.
    bool GotNothing() { return !socket.Receive(0).has_value(); }
};

struct ForgeryRig {
    // The knobs are filled in a lambda because the relay has to be silent from its construction
    // on; an automatic answer would otherwise compete with the ones the test sends.
    RelayRig relay{[] {
        MediaRelayKnobs knobs;
        knobs.silent = true;  // the test speaks for the relay
        return knobs;
    }()};
    FakeClock clock{kRunningTick};
    Forger forger;
    // Three scan intervals, enough for a gap that a forgery had opened to be noticed and asked
    // for. The receiver is optional because the tests of the sender have none.
    void Steps(TkalSendUDP& send, TkalRecvUDP* recv = nullptr) {
        for (int i = 0; i < 3; ++i) {
            clock.Advance(TBufferUDP::kScanIntervalMs);
            send.Step(clock.Now());
            if (recv) recv->Step(clock.Now());
        }
    }
};

// The client's port as the relay saw it on the latest registration, or 0 when none has arrived.
// Callers wait for the registration first.
std::uint16_t SenderPort(ForgeryRig& rig) {
    const auto regs = rig.relay->ArrivalsOf(kSenderRegister);
    return regs.empty() ? 0 : regs.back().port;
}

TEST(RelayForgery, ForgedSenderAnswersAreNotTaken) {
    struct Row {
        const char* what;
        Bytes forged;
        Bytes real;
        TRelayState state;  // what the real answer behind the forgery leads to
    };
    // In the first two rows the real answer says the opposite of the forged one, so the final
    // state tells which of them was taken. In the third the forged answer carries a user id other
    // than the one that registered.
    const Row rows[] = {
        {"a forged acceptance", SenderAnswer(0, kRelayUser), SenderAnswer(1, kRelayUser),
         TRelayState::Refused},
        {"a forged refusal", SenderAnswer(1, kRelayUser), SenderAnswer(0, kRelayUser),
         TRelayState::Accepted},
        {"a forged answer for another user", SenderAnswer(0, kRelayUser + 1),
         SenderAnswer(0, kRelayUser), TRelayState::Accepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ForgeryRig rig;
        TkalSendUDP send(rig.clock);
        send.Start(kRelayUser, rig.relay.Ip(), rig.relay.ControlPort(), rig.relay.VideoSingle());
        ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.senderRegistrations == 1; }));
        const std::uint16_t port = SenderPort(rig);
        rig.forger.Send(port, row.forged);
        rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), port, row.real);
        ASSERT_TRUE(WaitFor([&] { return send.State() == row.state; }));
        // The state is checked again after some steps, since it must hold and not merely be passed
        // through.
        rig.Steps(send);
        EXPECT_EQ(send.State(), row.state);
        EXPECT_TRUE(rig.forger.GotNothing());
    }
}

TEST(RelayForgery, AForgedResendRequestDrawsNothingAndAnAcceptedSenderStaysAccepted) {
    ForgeryRig rig;
    TkalSendUDP send(rig.clock);
    send.Start(kRelayUser, rig.relay.Ip(), rig.relay.ControlPort(), rig.relay.VideoSingle());
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.senderRegistrations == 1; }));
    const std::uint16_t port = SenderPort(rig);
    rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), port, SenderAnswer(0, kRelayUser));
    ASSERT_TRUE(WaitFor([&] { return send.Registered(); }));
    const Bytes audio(400, 1);
    for (int i = 0; i < 5; ++i) send.SendData(2, audio.data(), audio.size());
    // All five first copies are in before any request goes out, so the sender has numbers 1 and 3
    // to resend and the relay's counters are at rest.
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.firstCopies == 5; }));

    // The 411 bytes are 11 of header and 400 of audio.
    rig.forger.Send(port, MakeNack(2, 3));               // 9 bytes in, 411 out: toward the forger
    rig.forger.Send(port, SenderAnswer(1, kRelayUser));  // a refusal after acceptance
    rig.forger.Send(port, FortyByteMedia(2, 40));        // media where none is expected
    // The real request asks for a different number, along the same path into the same socket. Its
    // resend reaching the relay shows that the three forgeries ahead of it have been dealt with.
    rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), port, MakeNack(2, 1));
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.resends == 1; }));
    rig.Steps(send);
    EXPECT_TRUE(rig.forger.GotNothing());
    EXPECT_EQ(rig.relay->Stats().resends, 1) << "only the relay's own request was answered";
    EXPECT_EQ(send.State(), TRelayState::Accepted);
    // Number 40 from the forger, had it been taken, would have left the numbers before it missing
    // at the sender's endpoint.
    EXPECT_EQ(send.Client()->Endpoint().MissingCount(2), 0u);
}

// The receiver registers while the rig is being built, so a test begins by waiting for that
// registration. The relay and the clock are in the base and therefore exist before recv. The
// callback is set before Start because packets come in on another thread from then on.
struct ForgeryReceiverRig : ForgeryRig {
    std::mutex lock;
    std::vector<Bytes> delivered;
    TkalRecvUDP recv{clock};
    ForgeryReceiverRig() {
        recv.OnAVPack = [this](std::uint8_t, const std::uint8_t* p, std::size_t n) {
            std::lock_guard guard(lock);
            delivered.emplace_back(p, p + n);
        };
        recv.Start(kRelayUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle(), 0b11);
    }
    // Stops the receiver while the lock and the list used by its callback still exist.
    ~ForgeryReceiverRig() { recv.Stop(); }
    // These two are the client's own ports, where datagrams are sent to; the relay's ports of the
    // same name are reached through relay.
    std::uint16_t ControlPort() { return recv.Client()->ControlSocket().BoundPort(); }
    // The media socket opens only with an accepted answer, so this is for use after the
    // subscription has been seen.
    std::uint16_t MediaPort() { return recv.Client()->MediaSocket().BoundPort(); }
    std::size_t Delivered() {
        std::lock_guard guard(lock);
        return delivered.size();
    }
};

TEST(RelayForgery, ForgedReceiverAnswersAreNotTaken) {
    struct Row {
        const char* what;
        bool forgedNamesForger;  // else a forged refusal
        bool realRefuses;
        TRelayState state;
    };
    // Again the real answer contradicts the forged one. In the first row the forged answer would
    // send the client's subscription to the forger's own socket, which is why that socket and the
    // client's media port are both checked at the end.
    const Row rows[] = {
        {"a forged answer naming the forger as media address", true, true, TRelayState::Refused},
        {"a forged refusal", false, false, TRelayState::Accepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ForgeryReceiverRig rig;
        ASSERT_TRUE(
            rig.relay->WaitUntil([](const auto& s) { return s.receiverRegistrations == 1; }));
        rig.forger.Send(rig.ControlPort(),
                        row.forgedNamesForger
                            ? ReceiverAnswer(UdpCapture::Loopback(), rig.forger.socket.Port())
                            : ReceiverAnswer(0, 0));
        rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), rig.ControlPort(),
                            row.realRefuses
                                ? ReceiverAnswer(0, 0)
                                : ReceiverAnswer(rig.relay.Ip(), rig.relay.MediaPort()));
        ASSERT_TRUE(WaitFor([&] { return rig.recv.State() == row.state; }));
        // Only an accepted client subscribes, so after a refusal there is no subscription to wait
        // for.
        if (row.state == TRelayState::Accepted) {
            ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.subscriptions == 1; }));
        }
        // Never started; it is there because Steps needs a sender to step.
        TkalSendUDP idle(rig.clock);
        rig.Steps(idle, &rig.recv);
        EXPECT_EQ(rig.recv.State(), row.state);
        EXPECT_NE(rig.recv.Client()->MediaPort(), rig.forger.socket.Port());
        EXPECT_TRUE(rig.forger.GotNothing()) << "no subscription went to the forger";
    }
}

TEST(RelayForgery, ForgedMediaIsNotDeliveredOpensNoGapAndDrawsNoRequest) {
    ForgeryReceiverRig rig;
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.receiverRegistrations == 1; }));
    rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), rig.ControlPort(),
                        ReceiverAnswer(rig.relay.Ip(), rig.relay.MediaPort()));
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.subscriptions == 1; }));

    // Would open a gap of 49 to be asked for.
    rig.forger.Send(rig.MediaPort(), FortyByteMedia(2, 50));
    // Channel 1 gets nothing real in this test, so its last number must still be 0 at the end.
    rig.forger.Send(rig.MediaPort(), FortyByteMedia(1, 7));
    // A resend request sent to a receiver, which has sent no media and must not reply.
    rig.forger.Send(rig.MediaPort(), MakeNack(2, 0));
    // The relay's datagram has number 1, the first of its channel, and opens no gap itself. A last
    // number of 1 and nothing missing thus mean that number 50 left no trace.
    rig.relay->SendFrom(RelayPort::Media, rig.relay.Ip(), rig.MediaPort(), FortyByteMedia(2, 1));
    ASSERT_TRUE(WaitFor([&] { return rig.Delivered() >= 1; }));
    TkalSendUDP idle(rig.clock);
    rig.Steps(idle, &rig.recv);

    EXPECT_EQ(rig.Delivered(), 1u) << "only the relay's datagram";
    TBufferUDP& media = rig.recv.Client()->MediaSocket();
    EXPECT_EQ(media.LastRecvSeq(2), 1u);
    EXPECT_EQ(media.LastRecvSeq(1), 0u);
    EXPECT_EQ(media.MissingCount(2), 0u);
    EXPECT_TRUE(rig.forger.GotNothing());
    EXPECT_EQ(rig.relay->Stats().nacks, 0);
}

// The relay passes a sender's numbers on unchanged, so anyone on a microphone can send these.
TEST(RelayForgery, NumbersAroundTheWrapFromTheRelayCostTheReceiverNoLongGap) {
    for (const test::SeqWrapCase& row : test::SeqWrapCases()) {
        SCOPED_TRACE(row.what);
        // A fresh receiver for each row, because the last number of one row would change what
        // counts as a gap in the next.
        ForgeryReceiverRig rig;
        ASSERT_TRUE(
            rig.relay->WaitUntil([](const auto& s) { return s.receiverRegistrations == 1; }));
        rig.relay->SendFrom(RelayPort::Control, rig.relay.Ip(), rig.ControlPort(),
                            ReceiverAnswer(rig.relay.Ip(), rig.relay.MediaPort()));
        ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.subscriptions == 1; }));
        auto toReceiver = [&](std::uint32_t seq) {
            rig.relay->SendFrom(RelayPort::Media, rig.relay.Ip(), rig.MediaPort(),
                                FortyByteMedia(2, seq));
        };
        for (const std::uint32_t seq : row.seqs) toReceiver(seq);
        // The next number behind the row: once it is here, the row has been taken.
        toReceiver(test::NextSeq(row.last));
        // One more than the row's own count, for the number sent behind it. That number follows
        // directly on the row's last one, so it adds nothing to the missing ones checked below.
        ASSERT_TRUE(WaitFor([&] { return rig.Delivered() == row.delivered + 1; }))
            << rig.Delivered() << " delivered";
        TBufferUDP& media = rig.recv.Client()->MediaSocket();
        EXPECT_EQ(media.MissingCount(2), row.missing);
        EXPECT_EQ(media.LastRecvSeq(2), test::NextSeq(row.last));
    }
}

}  // namespace
}  // namespace kal
