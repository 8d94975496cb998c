#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/PackUdp.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"
#include "support/UdpCapture.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::FakeClock;
using test::UdpCapture;
using test::WaitFor;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Header {
    std::uint32_t tag, sequence;
    std::uint16_t kind, messageId, total, offset, length;
};

Header ParseHeader(const Bytes& d) {
    ByteReader r(d.data(), d.size());
    Header h{};
    h.tag = r.U32();
    h.kind = r.U16();
    if (h.kind == packudp::kKindAck) {
        h.sequence = r.U32();
        return h;
    }
    h.sequence = r.U32();
    h.messageId = r.U16();
    h.total = r.U16();
    h.offset = r.U16();
    h.length = r.U16();
    return h;
}

Bytes Fragment(std::uint32_t sequence, std::uint16_t messageId, std::uint16_t total,
               std::uint16_t offset, const Bytes& data, int lengthField = -1) {
    ByteWriter w;
    w.U32(packudp::kTag).U16(packudp::kKindData).U32(sequence).U16(messageId).U16(total);
    w.U16(offset).U16(static_cast<std::uint16_t>(lengthField < 0 ? data.size() : lengthField));
    w.Bytes(data);
    return w.Take();
}

Bytes Ack(std::uint32_t sequence) {
    ByteWriter w;
    w.U32(packudp::kTag).U16(packudp::kKindAck).U32(sequence);
    return w.Take();
}

Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

using Datagrams = std::vector<UdpCapture::Datagram>;

// A bare datagram that no test sends otherwise. Sent by a channel after what a test looks for,
// it arrives behind everything that channel sent before: what did not come by then never will.
const Bytes kMarker = {'m', 'a', 'r', 'k'};

Datagrams SentBefore(TPackUdp& channel, UdpCapture& far) {
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), kMarker.data(), kMarker.size(), false);
    auto before = far.ReceiveUntil(kMarker);
    EXPECT_TRUE(before) << "the channel's marker never arrived";
    return before.value_or(Datagrams{});
}

// A one-fragment message from `peer`: the channel acknowledges it only after handling all that
// reached it before. Returns what `peer` received ahead of that acknowledgement.
Datagrams AnsweredBeforeProbe(UdpCapture& peer, std::uint16_t port, std::uint32_t sequence) {
    peer.SendTo(port, Fragment(sequence, 999, 1, 0, {0x50}));
    auto before = peer.ReceiveUntil(Ack(sequence));
    EXPECT_TRUE(before) << "the probe was never acknowledged";
    return before.value_or(Datagrams{});
}

// A channel under test with everything it delivers recorded.
struct Receiver {
    explicit Receiver(int sends = TPackUdp::kMessengerSends,
                      const Clock& clock = SystemClock::Instance())
        : channel(sends, clock) {
        channel.OnRecv = [this](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                                std::size_t len) {
            std::lock_guard g(lock);
            messages.emplace_back(buf, buf + len);
        };
        channel.SetActive(true);
    }
    std::size_t Count() {
        std::lock_guard g(lock);
        return messages.size();
    }
    std::uint16_t Port() const { return channel.BoundPort(); }

    TPackUdp channel;
    std::mutex lock;
    std::vector<Bytes> messages;
};

// --- sending ------------------------------------------------------------------------------

TEST(TPackUdp, SplitsIntoFragmentsOfAtMost800BytesUnderOneMessageId) {
    struct Case {
        std::size_t size;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> fragments;  // offset, length
    };
    const Case cases[] = {
        {1, {{0, 1}}},
        {800, {{0, 800}}},
        {801, {{0, 800}, {800, 1}}},
        {2000, {{0, 800}, {800, 800}, {1600, 400}}},
        {65535, {}},
    };
    for (const auto& c : cases) {
        UdpCapture far;
        TPackUdp channel;
        channel.SetActive(true);
        const Bytes data = Pattern(c.size);
        ASSERT_TRUE(
            channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true));
        const auto got = SentBefore(channel, far);
        const std::size_t expected = (c.size + 799) / 800;
        ASSERT_EQ(got.size(), expected) << c.size;
        Bytes joined;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Header h = ParseHeader(got[i].bytes);
            EXPECT_EQ(h.tag, packudp::kTag);
            EXPECT_EQ(h.kind, packudp::kKindData);
            EXPECT_EQ(h.sequence, i + 1);
            EXPECT_EQ(h.messageId, 1);
            EXPECT_EQ(h.total, static_cast<std::uint16_t>(c.size));
            EXPECT_EQ(h.offset, i * 800);
            EXPECT_EQ(got[i].bytes.size(), 18u + h.length);
            if (!c.fragments.empty()) {
                EXPECT_EQ(h.offset, c.fragments[i].first);
                EXPECT_EQ(h.length, c.fragments[i].second);
            }
            joined.insert(joined.end(), got[i].bytes.begin() + 18, got[i].bytes.end());
        }
        EXPECT_EQ(joined, data) << c.size;
        EXPECT_EQ(channel.PendingCount(), expected);
    }
}

TEST(TPackUdp, MessageIdsAdvancePerMessageAndAnEmptyMessageSendsNothing) {
    UdpCapture far;
    TPackUdp channel;
    channel.SetActive(true);
    const Bytes one = {1};
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), one.data(), 1, true);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), nullptr, 0, true);  // uses id 2
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), one.data(), 1, true);
    const auto got = SentBefore(channel, far);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(ParseHeader(got[0].bytes).messageId, 1);
    EXPECT_EQ(ParseHeader(got[1].bytes).messageId, 3);
    EXPECT_EQ(ParseHeader(got[1].bytes).sequence, 2u);
}

TEST(TPackUdp, UnreliableSendIsOneBareDatagram) {
    UdpCapture far;
    TPackUdp channel;
    channel.SetActive(true);
    const Bytes data = Pattern(1200);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), false);
    const auto got = SentBefore(channel, far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, data);
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST(TPackUdp, RefusesWhatCannotTravelAndSendsNothingWhileOff) {
    UdpCapture far;
    TPackUdp channel;
    const Bytes data = Pattern(10);
    EXPECT_FALSE(channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), 10, true));
    channel.SetActive(true);
    const Bytes huge(65536, 1);
    EXPECT_FALSE(
        channel.SendBuf(UdpCapture::Loopback(), far.Port(), huge.data(), huge.size(), true));
    EXPECT_TRUE(SentBefore(channel, far).empty());
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST(TkalUDP, SendEncEnciphersUnderTheSessionKeyRepeatedFourTimes) {
    UdpCapture far;
    TkalUDP channel;
    channel.SetActive(true);
    const Bytes command = Pattern(30);
    const std::uint32_t key = 0x12345678;
    ASSERT_TRUE(
        channel.SendEnc(UdpCapture::Loopback(), far.Port(), command.data(), command.size(), key));
    const auto got = SentBefore(channel, far);
    ASSERT_EQ(got.size(), 1u);
    Bytes payload(got[0].bytes.begin() + 18, got[0].bytes.end());
    EXPECT_EQ(payload.size(), 32u + 4u);
    TEADecryptStream(payload, TeaKey{key, key, key, key});
    EXPECT_EQ(payload, command);
}

TEST(TkalUDP, LongestEncipherableCommandGoesAndOneByteMoreIsRefused) {
    UdpCapture far;
    TkalUDP channel;
    channel.SetActive(true);
    const Bytes longest(TkalUDP::kMaxPlainCommand, 3);
    EXPECT_TRUE(
        channel.SendEnc(UdpCapture::Loopback(), far.Port(), longest.data(), longest.size(), 7));
    const auto got = far.WaitFor(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(ParseHeader(got[0].bytes).total, 65532);
    const Bytes tooLong(TkalUDP::kMaxPlainCommand + 1, 3);
    EXPECT_FALSE(
        channel.SendEnc(UdpCapture::Loopback(), far.Port(), tooLong.data(), tooLong.size(), 7));
}

// --- resending ----------------------------------------------------------------------------

TEST(TPackUdp, UnansweredFragmentIsSentAtTheSpecifiedTicksThenForgotten) {
    struct Case {
        int sends;
        std::vector<std::uint32_t> ticks;
    };
    for (const Case& c : {Case{TPackUdp::kMessengerSends, {0, 1000, 2000}},
                          Case{TPackUdp::kChatRoomSends, {0, 1000, 2000, 3500}}}) {
        FakeClock clock(0);
        UdpCapture far;  // never answers: every datagram is lost
        TPackUdp channel(c.sends, clock);
        channel.SetActive(true);
        const Bytes data = Pattern(5);
        channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true);
        std::vector<std::uint32_t> seen;
        for (std::uint32_t now = 0; now <= 6000; now += packudp::kTimerInterval) {
            clock.Set(now);
            if (now > 0) channel.OnResendTimer(now);
            for (const auto& d : SentBefore(channel, far)) {
                EXPECT_EQ(d.bytes, Fragment(1, 1, 5, 0, data));
                seen.push_back(now);
            }
        }
        EXPECT_EQ(seen, c.ticks) << c.sends << " sends";
        EXPECT_EQ(channel.PendingCount(), 0u);
    }
}

// A message is given up once, when the answer to a fragment's last send is overdue too; an
// acknowledgement of that last send still saves it.
TEST(TPackUdp, GivingUpAFragmentAnnouncesItsMessageOnce) {
    struct Case {
        int sends;
        bool answerLastSend;
        std::uint32_t lastSendAt;
    };
    for (const Case& c :
         {Case{TPackUdp::kMessengerSends, false, 2000}, Case{TPackUdp::kChatRoomSends, false, 3500},
          Case{TPackUdp::kMessengerSends, true, 2000}}) {
        FakeClock clock(0);
        UdpCapture far;
        TkalUDP probe(clock);  // the enciphering send names its message too
        TPackUdp channel(c.sends, clock);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> events;  // port, message id
        channel.OnGiveUp = [&](TPackUdp& sender, std::uint32_t ip, std::uint16_t port,
                               std::uint16_t id) {
            EXPECT_EQ(&sender, &channel);
            EXPECT_EQ(ip, UdpCapture::Loopback());
            events.emplace_back(port, id);
        };
        channel.SetActive(true);
        const Bytes data = Pattern(2000);  // three fragments, all lost
        std::uint16_t first = 0, second = 0;
        channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), 10, true, &first);
        channel.SendCopy(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), &second);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
        for (std::uint32_t now = 500; now <= 8000; now += packudp::kTimerInterval) {
            clock.Set(now);
            channel.OnResendTimer(now);
            if (now == c.lastSendAt && c.answerLastSend)
                for (std::uint32_t seq = 1; seq <= 4; ++seq)
                    far.SendTo(channel.BoundPort(), Ack(seq));
            if (now == c.lastSendAt) {
                ASSERT_TRUE(WaitFor(
                    [&] { return channel.PendingCount() == (c.answerLastSend ? 0u : 4u); }));
            }
            if (now <= c.lastSendAt) {
                EXPECT_TRUE(events.empty()) << now;
            }
        }
        const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected =
            c.answerLastSend ? std::vector<std::pair<std::uint16_t, std::uint16_t>>{}
                             : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                                   {far.Port(), 1}, {far.Port(), 2}};
        EXPECT_EQ(events, expected) << c.sends << " sends";
        EXPECT_EQ(channel.PendingCount(), 0u);
        probe.SetActive(true);
        std::uint16_t enciphered = 0;
        probe.SendEnc(UdpCapture::Loopback(), far.Port(), data.data(), 5, 9, &enciphered);
        EXPECT_EQ(enciphered, 1);
    }
}

TEST(TPackUdp, AcknowledgedFragmentIsNeverResent) {
    FakeClock clock(100);
    UdpCapture far;
    TPackUdp channel(TPackUdp::kMessengerSends, clock);
    channel.SetActive(true);
    const Bytes data = Pattern(1000);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true);
    ASSERT_EQ(SentBefore(channel, far).size(), 2u);
    far.SendTo(channel.BoundPort(), Ack(1));
    ASSERT_TRUE(WaitFor([&] { return channel.PendingCount() == 1; }));
    for (std::uint32_t now = 600; now <= 3000; now += 500) {
        clock.Set(now);
        channel.OnResendTimer(now);
    }
    const auto resent = SentBefore(channel, far);
    ASSERT_EQ(resent.size(), 2u);
    for (const auto& d : resent) EXPECT_EQ(ParseHeader(d.bytes).sequence, 2u);
}

TEST(TPackUdp, AcknowledgementCountsOnlyFromWhereTheFragmentWent) {
    UdpCapture far, forger;
    TPackUdp channel;
    channel.SetActive(true);
    const Bytes data = Pattern(3);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true);
    ASSERT_EQ(far.WaitFor(1).size(), 1u);
    forger.SendTo(channel.BoundPort(), Ack(1));
    forger.SendTo(channel.BoundPort(), {0xFF, 0xFF, 0xFF, 0xFF, 0xE9, 0x03, 1, 0, 0});  // short ack
    EXPECT_TRUE(AnsweredBeforeProbe(forger, channel.BoundPort(), 50).empty());
    EXPECT_EQ(channel.PendingCount(), 1u);
    far.SendTo(channel.BoundPort(), Ack(1));
    EXPECT_TRUE(WaitFor([&] { return channel.PendingCount() == 0; }));
}

TEST(TPackUdp, SwitchingOffForgetsEverythingAndSequencesRestartAtOne) {
    UdpCapture far;
    TPackUdp channel;
    channel.SetActive(true);
    const Bytes data = Pattern(900);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true);
    EXPECT_EQ(channel.PendingCount(), 2u);
    channel.SetActive(false);
    EXPECT_EQ(channel.PendingCount(), 0u);
    ASSERT_EQ(far.WaitFor(2).size(), 2u);  // the first message's fragments, sent before
    channel.SetActive(true);
    channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), 10, true);
    const auto got = SentBefore(channel, far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ParseHeader(got[0].bytes).sequence, 1u);
    EXPECT_EQ(ParseHeader(got[0].bytes).messageId, 1);
}

TEST(TPackUdp, ConcurrentSendersNeverShareASequenceNumber) {
    UdpCapture far;
    TPackUdp channel;
    channel.SetActive(true);
    const Bytes data = Pattern(1700);  // three fragments each
    auto sendMany = [&] {
        for (int i = 0; i < 100; ++i)
            channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data(), data.size(), true);
    };
    std::thread a(sendMany), b(sendMany);
    a.join();
    b.join();
    // The far end acknowledges what it gets, so the send window lets the rest follow.
    std::set<std::uint32_t> sequences;
    std::set<std::uint16_t> messageIds;
    while (auto d = far.Receive(UdpCapture::kPatience.count())) {
        const Header h = ParseHeader(d->bytes);
        EXPECT_TRUE(sequences.insert(h.sequence).second) << h.sequence;
        messageIds.insert(h.messageId);
        far.SendTo(channel.BoundPort(), Ack(h.sequence));
        if (sequences.size() == 600) break;
    }
    EXPECT_EQ(sequences.size(), 600u);
    EXPECT_EQ(messageIds.size(), 200u);
    EXPECT_TRUE(WaitFor([&] { return channel.PendingCount() == 0; }));
}

TEST(TPackUdp, ABurstBeyondTheSendWindowWaitsForAcknowledgements) {
    UdpCapture far;
    TPackUdp channel;
    channel.SetActive(true);
    const std::size_t fragments = packudp::kSendWindow + 40;
    const Bytes data = Pattern(800 * fragments);
    for (std::size_t i = 0; i < fragments; i += 8)  // messages of 8 fragments
        channel.SendBuf(UdpCapture::Loopback(), far.Port(), data.data() + 800 * i, 800 * 8, true);
    const auto got = SentBefore(channel, far);
    ASSERT_EQ(got.size(), packudp::kSendWindow);
    EXPECT_EQ(channel.PendingCount(), packudp::kSendWindow);
    EXPECT_EQ(channel.WaitingCount(), 40u);
    for (std::size_t i = 0; i < 10; ++i)
        far.SendTo(channel.BoundPort(), Ack(ParseHeader(got[i].bytes).sequence));
    const auto next = far.WaitFor(10);
    ASSERT_EQ(next.size(), 10u);
    for (std::size_t i = 0; i < next.size(); ++i)
        EXPECT_EQ(ParseHeader(next[i].bytes).sequence, packudp::kSendWindow + 1 + i);
    EXPECT_EQ(channel.WaitingCount(), 30u);
    // Acknowledgements from elsewhere free nothing.
    UdpCapture forger;
    forger.SendTo(channel.BoundPort(), Ack(ParseHeader(got[10].bytes).sequence));
    EXPECT_TRUE(AnsweredBeforeProbe(far, channel.BoundPort(), 50).empty());
    EXPECT_EQ(channel.PendingCount(), packudp::kSendWindow);
    EXPECT_EQ(channel.WaitingCount(), 30u);
}

// --- receiving ----------------------------------------------------------------------------

TEST(TPackUdp, FragmentsInAnyOrderReassembleAndEveryOneIsAcknowledged) {
    Receiver rx;
    UdpCapture peer;
    const Bytes message = Pattern(2000);
    const Bytes a(message.begin(), message.begin() + 800),
        b(message.begin() + 800, message.begin() + 1600), c(message.begin() + 1600, message.end());
    peer.SendTo(rx.Port(), Fragment(12, 9, 2000, 1600, c));
    peer.SendTo(rx.Port(), Fragment(10, 9, 2000, 0, a));
    peer.SendTo(rx.Port(), Fragment(11, 9, 2000, 800, b));
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 1; }));
    EXPECT_EQ(rx.messages[0], message);
    std::set<std::uint32_t> acked;
    for (const auto& d : peer.WaitFor(3)) acked.insert(ParseHeader(d.bytes).sequence);
    EXPECT_EQ(acked, (std::set<std::uint32_t>{10, 11, 12}));
    EXPECT_EQ(rx.channel.ReassemblyCount(), 0u);
}

// The datagrams that one wake-up drains are acknowledged together once all of them were
// handled (each used to be acknowledged on its own before its handler ran): while a message
// is delivered, its acknowledgement is not out yet; afterwards every one is.
TEST(TPackUdp, TheAcknowledgementsOfADrainedBatchGoOutTogetherAfterItsMessages) {
    TPackUdp channel;
    UdpCapture peer;
    std::promise<void> queued;
    auto release = queued.get_future();
    std::atomic<int> delivered{0};
    // Receive thread only until `delivered` says all were handled.
    std::set<std::uint32_t> acked, ackedBeforeItsHandler;
    channel.OnRecv = [&](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                         std::size_t) {
        // The first message holds the receive thread until the rest wait in the socket.
        if (buf[0] == 1 && release.wait_for(10s) != std::future_status::ready) return;
        while (auto d = peer.Receive(0)) acked.insert(ParseHeader(d->bytes).sequence);
        if (acked.contains(buf[0])) ackedBeforeItsHandler.insert(buf[0]);
        ++delivered;
    };
    channel.SetActive(true);
    constexpr std::uint8_t kMessages = 11;
    for (std::uint8_t k = 1; k <= kMessages; ++k)
        peer.SendTo(channel.BoundPort(), Fragment(k, k, 1, 0, {k}));
    queued.set_value();
    ASSERT_TRUE(WaitFor([&] { return delivered.load() == kMessages; }));
    EXPECT_EQ(ackedBeforeItsHandler, std::set<std::uint32_t>{});
    for (const auto& d : peer.WaitFor(kMessages - acked.size()))
        acked.insert(ParseHeader(d.bytes).sequence);
    EXPECT_EQ(acked.size(), kMessages);
    EXPECT_EQ(*acked.rbegin(), kMessages);
}

TEST(TPackUdp, InterleavedMessagesAndPeersCollectApart) {
    Receiver rx;
    UdpCapture p1, p2;
    const Bytes m1 = Pattern(1000, 1), m2 = Pattern(1000, 2), m3 = Pattern(1000, 3);
    auto half = [](const Bytes& m, bool second) {
        return second ? Bytes(m.begin() + 800, m.end()) : Bytes(m.begin(), m.begin() + 800);
    };
    p1.SendTo(rx.Port(), Fragment(1, 1, 1000, 0, half(m1, false)));
    p1.SendTo(rx.Port(), Fragment(2, 2, 1000, 0, half(m2, false)));
    p2.SendTo(rx.Port(), Fragment(1, 1, 1000, 800, half(m3, true)));  // same ids, other peer
    p1.SendTo(rx.Port(), Fragment(9, 7, 3, 0, {7, 7, 7}));            // single fragment meanwhile
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 1; }));
    EXPECT_EQ(rx.messages[0], (Bytes{7, 7, 7}));
    p1.SendTo(rx.Port(), Fragment(3, 2, 1000, 800, half(m2, true)));
    p2.SendTo(rx.Port(), Fragment(2, 1, 1000, 0, half(m3, false)));
    p1.SendTo(rx.Port(), Fragment(4, 1, 1000, 800, half(m1, true)));
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 4; }));
    EXPECT_EQ(rx.messages[1], m2);
    EXPECT_EQ(rx.messages[2], m3);
    EXPECT_EQ(rx.messages[3], m1);
}

TEST(TPackUdp, DuplicateIsAcknowledgedAgainButDeliveredOnce) {
    Receiver rx;
    UdpCapture peer;
    const Bytes f = Fragment(5, 1, 4, 0, {1, 2, 3, 4});
    peer.SendTo(rx.Port(), f);
    peer.SendTo(rx.Port(), f);
    // A later message marks the end: what the duplicate caused came before it.
    const Datagrams acks = AnsweredBeforeProbe(peer, rx.Port(), 6);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0].bytes, Ack(5));
    EXPECT_EQ(acks[1].bytes, Ack(5));
    ASSERT_TRUE(WaitFor([&] { return rx.Count() >= 2; }));
    EXPECT_EQ(rx.messages[0], (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(rx.messages[1], (Bytes{0x50}));
}

TEST(TPackUdp, BareDatagramsPassThroughAndForeignKindsAreDropped) {
    Receiver rx;
    UdpCapture peer;
    peer.SendTo(rx.Port(), {0xFF, 0xFF, 0xFF, 0xFF, 0x42});           // 5 bytes: bare
    peer.SendTo(rx.Port(), {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 9});  // other kind: dropped
    peer.SendTo(rx.Port(), {56, 0, 0, 0, 1});                         // no tag: bare
    // A later message marks the end: nothing before it was acknowledged, and it comes third.
    EXPECT_TRUE(AnsweredBeforeProbe(peer, rx.Port(), 1).empty());
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 3; }));
    EXPECT_EQ(rx.messages[0], (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x42}));
    EXPECT_EQ(rx.messages[1], (Bytes{56, 0, 0, 0, 1}));
    EXPECT_EQ(rx.messages[2], (Bytes{0x50}));
}

// Hostile or broken fragments: nothing is delivered, nothing is written outside a buffer,
// and a well-formed message afterwards still arrives intact.
TEST(TPackUdp, MalformedFragmentsChangeNothing) {
    struct Case {
        const char* what;
        std::vector<Bytes> datagrams;
        bool acknowledged;
    };
    const Bytes eight = Pattern(8);
    const Case cases[] = {
        {"truncated header", {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 1, 0, 0, 0, 1, 0}}, false},
        {"length field larger than the data", {Fragment(1, 1, 100, 0, eight, 9)}, false},
        {"length field smaller than the data", {Fragment(1, 1, 100, 0, eight, 7)}, false},
        {"offset past the total", {Fragment(1, 1, 100, 96, eight)}, true},
        {"offset near 65535", {Fragment(1, 1, 100, 65530, eight)}, true},
        {"total of zero with data", {Fragment(1, 1, 0, 0, eight)}, true},
        {"total differs from the entry collecting it",
         {Fragment(1, 1, 16, 0, eight), Fragment(2, 1, 9, 8, Pattern(1))},
         true},
        {"overlap that would fill the count with a hole",
         {Fragment(1, 1, 16, 0, eight), Fragment(2, 1, 16, 4, eight)},
         true},
        {"zero-length piece of a larger message", {Fragment(1, 1, 16, 0, {})}, true},
        // Taken, the first would make the second complete the count with 17 bytes in 16.
        {"ending one byte past the total",
         {Fragment(1, 1, 16, 8, Pattern(9)), Fragment(2, 1, 16, 1, Pattern(7))},
         true},
    };
    for (const auto& c : cases) {
        Receiver rx;
        UdpCapture peer;
        for (const auto& d : c.datagrams) peer.SendTo(rx.Port(), d);
        // The good message after them marks the end: their acknowledgements, if any, and
        // anything delivered for them came before its own.
        const Bytes good = Pattern(1200);
        peer.SendTo(rx.Port(), Fragment(100, 50, 1200, 800, Bytes(good.begin() + 800, good.end())));
        peer.SendTo(rx.Port(), Fragment(101, 50, 1200, 0, Bytes(good.begin(), good.begin() + 800)));
        const auto before = peer.ReceiveUntil(Ack(100));
        ASSERT_TRUE(before) << c.what;
        EXPECT_EQ(before->size(), c.acknowledged ? c.datagrams.size() : 0u) << c.what;
        for (const auto& d : *before) EXPECT_EQ(ParseHeader(d.bytes).kind, packudp::kKindAck);
        ASSERT_TRUE(WaitFor([&] { return rx.Count() >= 1; })) << c.what;
        EXPECT_EQ(rx.Count(), 1u) << c.what;
        EXPECT_EQ(rx.messages[0], good) << c.what;
    }
}

TEST(TPackUdp, AFullShareDropsTheSameSourcesOldestMessage) {
    Receiver rx;
    UdpCapture peer;
    const std::uint16_t extra = 10;
    const auto sent = static_cast<std::uint16_t>(packudp::kMaxOpenEntriesPerPeer + extra);
    for (std::uint16_t id = 1; id <= sent; ++id)
        peer.SendTo(rx.Port(),
                    Fragment(id, id, 1600, 0, Pattern(800, static_cast<std::uint8_t>(id))));
    // Each fragment is acknowledged before it is collected: a duplicate of the last, which is
    // only acknowledged, shows by its answer that the last was collected.
    const auto resendLast = [&](UdpCapture& from, const Bytes& fragment, std::size_t answers) {
        from.SendTo(rx.Port(), fragment);
        ASSERT_EQ(from.WaitFor(answers).size(), answers);
    };
    resendLast(peer, Fragment(sent, sent, 1600, 0, Pattern(800, static_cast<std::uint8_t>(sent))),
               sent + 1u);
    EXPECT_EQ(rx.channel.ReassemblyCount(), packudp::kMaxOpenEntriesPerPeer);
    // The newest messages were kept: their second halves complete them; the oldest are gone.
    for (std::uint16_t id : {std::uint16_t{1}, std::uint16_t(sent)})
        peer.SendTo(rx.Port(), Fragment(1000 + id, id, 1600, 800, Pattern(800)));
    resendLast(peer, Fragment(1000 + sent, sent, 1600, 800, Pattern(800)), 3);
    ASSERT_EQ(rx.Count(), 1u);
    EXPECT_EQ(rx.messages[0].front(), static_cast<std::uint8_t>(sent));
    UdpCapture other;  // another source is not starved by the first
    const Bytes first = Fragment(1, 1, 1600, 0, Pattern(800));
    other.SendTo(rx.Port(), first);
    resendLast(other, first, 2);
    EXPECT_EQ(rx.channel.ReassemblyCount(), packudp::kMaxOpenEntriesPerPeer);
}

// Five strangers each open 64 messages claiming 65,535 bytes with one byte apiece; the server's
// next message is still delivered at once, with no purge and no timer in between.
TEST(TPackUdp, StrangersCannotStarveTheServersReassembly) {
    Receiver rx;
    UdpCapture server;
    rx.channel.PinPeer(UdpCapture::Loopback(), server.Port());
    std::vector<std::unique_ptr<UdpCapture>> strangers;
    for (int s = 0; s < 5; ++s) {
        strangers.push_back(std::make_unique<UdpCapture>());
        for (std::uint16_t id = 1; id <= 64; ++id)
            strangers.back()->SendTo(rx.Port(), Fragment(id, id, 65535, 0, {1}));
    }
    // Each one's 64 answers, then the answer to a duplicate of its last fragment: fragments are
    // acknowledged before they are collected, the duplicate only acknowledged.
    for (auto& s : strangers) {
        ASSERT_EQ(s->WaitFor(64).size(), 64u);
        s->SendTo(rx.Port(), Fragment(64, 64, 65535, 0, {1}));
        ASSERT_EQ(s->WaitFor(1).size(), 1u);
    }
    EXPECT_LE(rx.channel.ReassemblyBytes(), 5 * packudp::kMaxOpenBytesPerPeer);
    const Bytes message = Pattern(1504);
    server.SendTo(rx.Port(),
                  Fragment(1, 7, 1504, 800, Bytes(message.begin() + 800, message.end())));
    server.SendTo(rx.Port(),
                  Fragment(2, 7, 1504, 0, Bytes(message.begin(), message.begin() + 800)));
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 1; }));
    EXPECT_EQ(rx.messages[0], message);
}

// A flood of random fragments from 200 source ports, as many as a minute of a fast flood,
// driven through the receive path by count: what is held stays within the global caps (plus
// the pinned share), and the pinned server's messages keep arriving throughout.
TEST(TPackUdp, AFloodFrom200PortsStaysBoundedAndThePinnedSessionWorks) {
    FakeClock clock(1);
    TPackUdp channel(TPackUdp::kMessengerSends, clock);  // off: acknowledgements go nowhere
    std::vector<Bytes> delivered;
    channel.OnRecv = [&](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                         std::size_t len) { delivered.emplace_back(buf, buf + len); };
    const std::uint32_t stranger = UdpCapture::Loopback(), server = 0x0100000Au;
    channel.PinPeer(server, 8000);
    std::mt19937 rng(60);
    const Bytes message = Pattern(1504);
    std::uint32_t serverSequence = 0;
    std::size_t mostEntries = 0, mostBytes = 0;
    for (int i = 1; i <= 60000; ++i) {
        const auto total = static_cast<std::uint16_t>(2 + rng() % 65534);
        const auto length =
            static_cast<std::uint16_t>(1 + rng() % std::min<std::uint32_t>(800, total - 1));
        const auto offset = static_cast<std::uint16_t>(rng() % (total - length + 1));
        const Bytes f =
            Fragment(rng(), static_cast<std::uint16_t>(rng()), total, offset, Pattern(length));
        channel.Dispatch(stranger, static_cast<std::uint16_t>(20000 + rng() % 200), f.data(),
                         f.size());
        mostEntries = std::max(mostEntries, channel.ReassemblyCount());
        mostBytes = std::max(mostBytes, channel.ReassemblyBytes());
        if (i % 5000 == 0) {
            const auto id = static_cast<std::uint16_t>(i / 5000);
            const Bytes tail = Fragment(++serverSequence, id, 1504, 800,
                                        Bytes(message.begin() + 800, message.end()));
            const Bytes head = Fragment(++serverSequence, id, 1504, 0,
                                        Bytes(message.begin(), message.begin() + 800));
            channel.Dispatch(server, 8000, tail.data(), tail.size());
            channel.Dispatch(server, 8000, head.data(), head.size());
            ASSERT_EQ(delivered.size(), static_cast<std::size_t>(i / 5000)) << i;
            EXPECT_EQ(delivered.back(), message);
        }
    }
    EXPECT_GT(mostEntries, packudp::kMaxOpenEntries / 2);  // the flood did fill the budget
    EXPECT_LE(mostEntries, packudp::kMaxOpenEntries + packudp::kMaxOpenEntriesPerPeer);
    EXPECT_LE(mostBytes, packudp::kMaxOpenBytes + packudp::kMaxOpenBytesPerPeer);
}

TEST(TPackUdp, IncompleteMessagesArePurgedAfterTenMinutes) {
    FakeClock clock(1000);
    Receiver rx(TPackUdp::kMessengerSends, clock);
    UdpCapture peer;
    // Acknowledged before it is collected: the answer to a duplicate shows it was collected.
    const Bytes half = Fragment(1, 1, 1600, 0, Pattern(800));
    peer.SendTo(rx.Port(), half);
    peer.SendTo(rx.Port(), half);
    ASSERT_EQ(peer.WaitFor(2).size(), 2u);
    ASSERT_EQ(rx.channel.ReassemblyCount(), 1u);
    // The purge runs on every 60th timer call; the entry is not yet old enough on the first.
    std::uint32_t now = 1000;
    for (int i = 0; i < 60; ++i) rx.channel.OnResendTimer(now += 500);
    EXPECT_EQ(rx.channel.ReassemblyCount(), 1u);
    now = 1000 + 600001;
    for (int i = 0; i < 60; ++i) rx.channel.OnResendTimer(now);
    EXPECT_EQ(rx.channel.ReassemblyCount(), 0u);
}

TEST(TPackUdp, The5002ndDistinctFragmentEvictsTheOldestKey) {
    Receiver rx;
    UdpCapture peer;
    for (std::uint32_t seq = 1; seq <= 5002; ++seq) {
        peer.SendTo(rx.Port(), Fragment(seq, 1, 1, 0, {1}));
        if (seq % 200 == 0) {
            ASSERT_TRUE(WaitFor([&] { return rx.Count() == seq; }));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 5002; }));
    peer.SendTo(rx.Port(), Fragment(2, 1, 1, 0, {1}));     // still remembered
    peer.SendTo(rx.Port(), Fragment(1, 1, 1, 0, {1}));     // forgotten: delivered again
    peer.SendTo(rx.Port(), Fragment(5003, 1, 1, 0, {2}));  // marks the end, delivered in order
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard g(rx.lock);
        return rx.messages.back() == Bytes{2};
    }));
    EXPECT_EQ(rx.Count(), 5004u);
}

TEST(TPackUdp, AThrowingHandlerDoesNotStopLaterMessages) {
    TPackUdp channel;
    std::atomic<int> calls{0};
    channel.OnRecv = [&](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t*,
                         std::size_t) {
        if (++calls == 1) throw std::runtime_error("handler failed");
    };
    channel.SetActive(true);
    UdpCapture peer;
    peer.SendTo(channel.BoundPort(), Fragment(1, 1, 1, 0, {1}));
    peer.SendTo(channel.BoundPort(), Fragment(2, 2, 1, 0, {2}));
    EXPECT_TRUE(WaitFor([&] { return calls == 2; }));
}

TEST(TPackUdp, TwoLargestMessagesInABurstArriveWithoutAnyResend) {
    // The receive buffer must hold whole messages: nothing here drives the resend timer.
    Receiver rx(TPackUdp::kChatRoomSends);
    TPackUdp sender(TPackUdp::kChatRoomSends);
    sender.SetActive(true);
    const Bytes a = Pattern(65535, 1), b = Pattern(65535, 2);
    sender.SendBuf(UdpCapture::Loopback(), rx.Port(), a.data(), a.size(), true);
    sender.SendBuf(UdpCapture::Loopback(), rx.Port(), b.data(), b.size(), true);
    ASSERT_TRUE(WaitFor([&] { return rx.Count() == 2; }));
    EXPECT_EQ(rx.messages[0], a);
    EXPECT_EQ(rx.messages[1], b);
    EXPECT_TRUE(WaitFor([&] { return sender.PendingCount() == 0; }));
}

}  // namespace
}  // namespace kal
