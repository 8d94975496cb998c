/*
 * Exercises TBufferUDP from both sides: numbering and sending media per channel, noticing gaps and
 * asking for the missing numbers, answering such requests from a ring of sent datagrams, and
 * recognising its own datagrams when they come back. A test feeds datagrams in through
 * Rig::FromRelay, moves the fake clock with Scan, and reads what went out with Sent. Accepted
 * media ends up in delivered, and whatever the endpoint passes on unparsed ends up in raw. Sent
 * also drains the relay's socket, so tests call it once to discard earlier traffic before they
 * check what follows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "avengine/BufferUDP.h"
#include "support/FakeClock.h"
#include "support/UdpCapture.h"
#include "tests/avengine/SeqWrapCases.h"

namespace kal {
namespace {

using test::FakeClock;
using test::kRunningTick;
using test::UdpCapture;
using Bytes = std::vector<std::uint8_t>;

Bytes Media(std::uint8_t channel, std::uint32_t seq, Bytes payload = {1, 2, 3}) {
    return MakeMediaDatagram(channel, seq, payload.data(), payload.size());
}

// One endpoint under test, on loopback, whose peer is a plain socket that stands in for the
// relay: what the endpoint sends lands there, and what the test hands to DoRecv comes "from"
// there, so each case runs in order on the test's thread.
struct Rig {
    // Members are built in the order they are declared, so the clock must stay above the endpoint
    // that is constructed with it.
    FakeClock clock{kRunningTick};
    UdpCapture relay;
    TBufferUDP endpoint{TBufferUDP::kSlotCount, TBufferUDP::kSlotSize, clock};
    std::mutex lock;
    std::vector<std::pair<std::uint8_t, Bytes>> delivered;
    std::vector<Bytes> raw;

    Rig() {
        endpoint.SetPeer(UdpCapture::Loopback(), relay.Port());
        endpoint.SetActive(true);
        endpoint.OnData = [this](std::uint8_t channel, const std::uint8_t* p, std::size_t n) {
            std::lock_guard guard(lock);
            // Keeps a copy, because the datagram behind p is often a temporary that ends with the
            // FromRelay statement.
            delivered.emplace_back(channel, Bytes(p, p + n));
        };
        endpoint.SetOnRecv(
            [this](std::uint32_t, std::uint16_t, const std::uint8_t* p, std::size_t n) {
                std::lock_guard guard(lock);
                raw.emplace_back(p, p + n);
            });
    }
    void FromRelay(const Bytes& bytes) {
        endpoint.DoRecv(UdpCapture::Loopback(), relay.Port(), bytes.data(), bytes.size());
    }
    // One scan period on.
    void Scan() {
        clock.Advance(TBufferUDP::kScanIntervalMs);
        endpoint.Step(clock.Now());
    }
    // What reached the relay's socket before a marker sent behind it.
    std::vector<UdpCapture::Datagram> Sent() {
        // The marker leaves by the same socket after everything else, so reaching it shows that
        // all earlier datagrams have been read. An empty result therefore means that nothing was
        // sent, without waiting for a timeout.
        const Bytes marker{'m', 'a', 'r', 'k'};
        endpoint.SendRaw(marker.data(), marker.size());
        auto before = relay.ReceiveUntil(marker);
        EXPECT_TRUE(before.has_value()) << "the marker never came";
        return before.value_or(std::vector<UdpCapture::Datagram>{});
    }
    // Collects the numbers asked for on one channel. A multiset is used so that a number requested
    // twice in one scan shows up as a difference; requests for other channels are left out, and
    // anything that is not a request fails the test.
    static std::multiset<std::uint32_t> NackedSeqs(const std::vector<UdpCapture::Datagram>& got,
                                                   std::uint8_t channel) {
        std::multiset<std::uint32_t> seqs;
        for (const auto& d : got) {
            const auto nack = GetNack(d.bytes.data(), d.bytes.size());
            EXPECT_TRUE(nack.has_value()) << "only resend requests were expected";
            if (nack && nack->channel == channel) seqs.insert(nack->seq);
        }
        return seqs;
    }
    std::size_t DeliveredCount() {
        std::lock_guard guard(lock);
        return delivered.size();
    }
};

TEST(BufferUDP, DatagramLayoutsAndTheirParsers) {
    const Bytes d = Media(7, 0x01020304, {0xAA, 0xBB});
    // Four fixed bytes, the number with its low byte first, a two-byte length (2, 0), the channel,
    // then the payload. The header is 4 + 4 + 2 + 1 = 11 bytes, which is why the payload pointer
    // is checked at offset 11.
    EXPECT_EQ(d, (Bytes{0x67, 0x45, 0x23, 0xF1, 4, 3, 2, 1, 2, 0, 7, 0xAA, 0xBB}));
    const auto media = GetData(d.data(), d.size());
    ASSERT_TRUE(media);
    EXPECT_EQ(media->seq, 0x01020304u);
    EXPECT_EQ(media->channel, 7);
    EXPECT_EQ(media->payloadLen, 2u);
    EXPECT_EQ(media->payload, d.data() + 11);
    // A request is 9 bytes: its own four fixed bytes, the number with its low byte first, and the
    // channel.
    EXPECT_EQ(MakeNack(2, 0x0A0B0C0D), (Bytes{0x21, 0x43, 0x65, 0xF7, 0x0D, 0x0C, 0x0B, 0x0A, 2}));
}

TEST(BufferUDP, FirstDatagramAtFiveIsDeliveredAndItsGapAskedForOnTheNextTwoScansOnly) {
    Rig rig;
    rig.FromRelay(Media(2, 5));
    EXPECT_EQ(rig.DeliveredCount(), 1u);
    EXPECT_EQ(rig.endpoint.LastRecvSeq(2), 5u);
    // A fresh channel stands at 0, so a first number of 5 leaves 1 to 4 missing.
    EXPECT_EQ(rig.endpoint.MissingCount(2), 4u);

    for (int scan = 1; scan <= 2; ++scan) {
        rig.Scan();
        EXPECT_EQ(Rig::NackedSeqs(rig.Sent(), 2), (std::multiset<std::uint32_t>{1, 2, 3, 4}))
            << "scan " << scan;
    }
    // The third scan sends nothing and drops the entries, so the table does not keep numbers that
    // will not come.
    rig.Scan();
    EXPECT_TRUE(rig.Sent().empty()) << "a gap is asked for twice, then forgotten";
    EXPECT_EQ(rig.endpoint.MissingCount(2), 0u);
}

TEST(BufferUDP, AFilledGapIsNotAskedForAndLateDatagramsAreDeliveredToo) {
    Rig rig;
    rig.FromRelay(Media(2, 5));
    rig.FromRelay(Media(2, 3));
    // The second 3 finds its gap already filled and is still delivered: the endpoint does not
    // filter duplicates. Neither copy moves the last number back from 5.
    rig.FromRelay(Media(2, 3));
    EXPECT_EQ(rig.DeliveredCount(), 3u) << "late and repeated datagrams are the consumers' to sort";
    EXPECT_EQ(rig.endpoint.LastRecvSeq(2), 5u);
    rig.Scan();
    EXPECT_EQ(Rig::NackedSeqs(rig.Sent(), 2), (std::multiset<std::uint32_t>{1, 2, 4}));
}

// The acceptance window: how far a number may jump before the channel starts over.
TEST(BufferUDP, AJumpBeyondTheWindowResetsTheChannelWithoutRequests) {
    // The rows test both edges of a window of 300, which is inclusive. From 1000 to 1300 the
    // numbers 1001 to 1299 are missing, 299 in all; one step further and the channel starts over
    // at the new number with no gap.
    struct Row {
        std::uint32_t first, next;
        std::size_t missing;
        std::uint32_t lastAfter;
    };
    // The first number lies beyond the window of a fresh channel, so it starts the channel
    // without a gap of its own.
    const Row rows[] = {
        {1000, 1300, 299, 1300},  // 300 ahead: a gap of 299
        {1000, 1301, 0, 1301},    // 301 ahead: reset, nothing to ask for
        {1000, 700, 0, 1000},     // 300 behind: a late datagram
        {1000, 699, 0, 699},      // 301 behind: the channel starts over there
        {0xFFFFFFFA, 0, 0, 0},    // the sender's counter restarted after its wrap
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << " then " << row.next);
        Rig rig;
        rig.FromRelay(Media(1, row.first));
        rig.FromRelay(Media(1, row.next));
        // Both datagrams are delivered in each row: a reset changes the bookkeeping but does not
        // discard the datagram that caused it.
        EXPECT_EQ(rig.DeliveredCount(), 2u);
        EXPECT_EQ(rig.endpoint.MissingCount(1), row.missing);
        EXPECT_EQ(rig.endpoint.LastRecvSeq(1), row.lastAfter);
    }
}

// Every number costs the same few table writes, wherever it lies: the gap loop never runs past
// the window, whatever a datagram says.
TEST(BufferUDP, NumbersAroundTheWrapAreTakenModuloTheWrapAndGapsStayWithinTheWindow) {
    for (const test::SeqWrapCase& row : test::SeqWrapCases()) {
        SCOPED_TRACE(row.what);
        Rig rig;
        // The slowest time is only recorded as a test property, not asserted, so a busy machine
        // cannot fail the test.
        auto slowest = std::chrono::steady_clock::duration::zero();
        for (const std::uint32_t seq : row.seqs) {
            const auto start = std::chrono::steady_clock::now();
            rig.FromRelay(Media(2, seq));
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        }
        EXPECT_EQ(rig.DeliveredCount(), row.delivered);
        EXPECT_EQ(rig.endpoint.MissingCount(2), row.missing);
        EXPECT_EQ(rig.endpoint.LastRecvSeq(2), row.last);
        // One more datagram in sequence shows that the numbers before it did not leave the channel
        // stuck or resetting.
        rig.FromRelay(Media(2, test::NextSeq(row.last)));
        EXPECT_EQ(rig.DeliveredCount(), row.delivered + 1) << "the channel still delivers";
        EXPECT_EQ(rig.endpoint.LastRecvSeq(2), test::NextSeq(row.last));
        RecordProperty(
            row.what,
            std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()) +
                " us for the slowest datagram");
    }
}

TEST(BufferUDP, AGapAcrossTheWrapIsAskedForByItsNumbers) {
    Rig rig;
    // Moves the channel away from its starting 0 first. Counted around the wrap, kLastSeq - 2 lies
    // just three behind 0, so on a fresh channel it would pass for a late datagram.
    rig.FromRelay(Media(2, test::kFar));
    rig.FromRelay(Media(2, TBufferUDP::kLastSeq - 2));
    // Between kLastSeq - 2 and 2 lie kLastSeq - 1, kLastSeq, 0 and 1. The expected requests name
    // three of them: 0 is not asked for.
    rig.FromRelay(Media(2, 2));
    rig.Scan();
    EXPECT_EQ(Rig::NackedSeqs(rig.Sent(), 2),
              (std::multiset<std::uint32_t>{TBufferUDP::kLastSeq - 1, TBufferUDP::kLastSeq, 1}));
}

TEST(BufferUDP, SendingNumbersEachChannelAndRestartsAfterTheLastNumber) {
    Rig rig;
    const Bytes payload{9, 8, 7};
    ASSERT_TRUE(rig.endpoint.SendData(2, payload.data(), payload.size()));
    ASSERT_TRUE(rig.endpoint.SendData(1, payload.data(), payload.size()));
    ASSERT_TRUE(rig.endpoint.SendData(2, payload.data(), payload.size()));
    // Jumps to the end of the range so that the next two sends cross the wrap: the first carries
    // 0xFFFFFFFA and the second carries 0.
    rig.endpoint.SetNextSendSeq(2, TBufferUDP::kLastSeq);
    ASSERT_TRUE(rig.endpoint.SendData(2, payload.data(), payload.size()));
    ASSERT_TRUE(rig.endpoint.SendData(2, payload.data(), payload.size()));

    const auto sent = rig.Sent();
    std::vector<Bytes> bytes;
    for (const auto& d : sent) bytes.push_back(d.bytes);
    // The channels count separately: channel 1 starts at 0 although channel 2 has already used
    // that number.
    EXPECT_EQ(bytes,
              (std::vector<Bytes>{Media(2, 0, payload), Media(1, 0, payload), Media(2, 1, payload),
                                  Media(2, 0xFFFFFFFA, payload), Media(2, 0, payload)}));
    EXPECT_EQ(rig.endpoint.NextSendSeq(2), 1u);
    EXPECT_TRUE(rig.endpoint.HasRing(1));
    EXPECT_FALSE(rig.endpoint.HasRing(3)) << "rings only for channels sent on";
}

TEST(BufferUDP, SendDataRefusesWhatHasNoChannelOrDoesNotFitASlot) {
    struct Row {
        std::uint8_t channel;
        std::size_t len;
        bool sent;
    };
    // Channels 1 and 32 are accepted, while 0, 33 and 255 are refused. The largest payload is 2037
    // bytes, which with the 11-byte header makes a datagram of 2048; an empty payload is allowed.
    const Row rows[] = {{0, 10, false},  {33, 10, false},  {255, 10, false}, {32, 10, true},
                        {1, 2037, true}, {1, 2038, false}, {2, 0, true}};
    Rig rig;
    std::vector<Bytes> expected;
    // The number expected next on channel 1, the only channel with two accepted rows. It advances
    // only for accepted rows, so a refused payload that used up a number would break the
    // comparison.
    std::uint32_t seq1 = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << int(row.channel) << ", " << row.len);
        const Bytes payload(row.len, 0x5A);
        EXPECT_EQ(rig.endpoint.SendData(row.channel, payload.data(), payload.size()), row.sent);
        if (row.sent)
            expected.push_back(Media(row.channel, row.channel == 1 ? seq1++ : 0, payload));
    }
    EXPECT_EQ(rig.endpoint.NextSendSeq(1), 1u) << "a refused payload uses no number";
    std::vector<Bytes> got;
    for (const auto& d : rig.Sent()) got.push_back(d.bytes);
    EXPECT_EQ(got, expected);
}

TEST(BufferUDP, ResendRequestsAreAnsweredFromTheRingWhileItStillHoldsTheNumber) {
    Rig rig;
    // Sends one datagram more than the ring has slots. With 200 slots the numbers run from 0 to
    // 200, and 200 takes the slot that held 0. The first payload byte repeats the number, so an
    // answer from the wrong slot would be noticed.
    for (std::uint32_t i = 0; i <= TBufferUDP::kSlotCount; ++i) {
        const Bytes payload{static_cast<std::uint8_t>(i), 0x11};
        ASSERT_TRUE(rig.endpoint.SendData(2, payload.data(), payload.size()));
    }
    rig.Sent();  // the first copies

    struct Row {
        std::uint8_t channel;
        std::uint32_t seq;
        bool answered;
    };
    const Row rows[] = {
        {2, 0, false},    // its slot now holds number 200
        {2, 1, true},     // still in the ring
        {2, 200, true},   // the latest
        {2, 201, false},  // never sent
        {1, 1, false},    // a channel never sent on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << int(row.channel) << " #" << row.seq);
        rig.FromRelay(MakeNack(row.channel, row.seq));
        const auto sent = rig.Sent();
        if (!row.answered) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const Bytes payload{static_cast<std::uint8_t>(row.seq), 0x11};
        // The answer must equal the first copy byte for byte, with its old number; a resend does
        // not take a new one.
        EXPECT_EQ(sent[0].bytes, Media(2, row.seq, payload));
    }
    EXPECT_TRUE(rig.raw.empty()) << "requests are not passed on";
}

TEST(BufferUDP, TenEchoesOfOwnDatagramsAreDroppedTheEleventhResetsAndIsDelivered) {
    Rig rig;
    std::vector<Bytes> own;
    const Bytes payload{4, 4};
    // Puts numbers 0 to 10 in the ring, one more than the ten echoes that are tolerated.
    for (int i = 0; i < 11; ++i) rig.endpoint.SendData(2, payload.data(), payload.size());
    for (const auto& d : rig.Sent()) own.push_back(d.bytes);
    ASSERT_EQ(own.size(), 11u);

    for (int i = 0; i < 10; ++i) rig.FromRelay(own[i]);
    EXPECT_EQ(rig.DeliveredCount(), 0u);
    EXPECT_EQ(rig.endpoint.RingHits(), 10);
    EXPECT_EQ(rig.endpoint.LastRecvSeq(2), 0u) << "an echo changes nothing";
    // The eleventh echo in a row makes the endpoint drop its state and take the datagram as
    // ordinary media. On an untouched channel number 10 would leave 1 to 9 missing, but the reset
    // makes it the starting point.
    rig.FromRelay(own[10]);
    EXPECT_EQ(rig.DeliveredCount(), 1u);
    EXPECT_EQ(rig.endpoint.RingHits(), 0);
    EXPECT_EQ(rig.endpoint.LastRecvSeq(2), 10u);
    EXPECT_EQ(rig.endpoint.MissingCount(2), 0u) << "the reset left no gap";
    // Number 3 was dropped as an echo before. With the ring empty it is simply a late datagram
    // behind 10, and it is delivered.
    rig.FromRelay(own[3]);
    EXPECT_EQ(rig.DeliveredCount(), 2u) << "the reset emptied the ring: no more echoes";
}

TEST(BufferUDP, AnEchoRunIsBrokenByAnyOtherDatagram) {
    Rig rig;
    const Bytes payload{4, 4};
    for (int i = 0; i < 3; ++i) rig.endpoint.SendData(2, payload.data(), payload.size());
    std::vector<Bytes> own;
    for (const auto& d : rig.Sent()) own.push_back(d.bytes);
    rig.FromRelay(own[0]);
    rig.FromRelay(own[1]);
    // Only 0 to 2 were sent, so 50 cannot match the ring. It sets the count of two echoes back to
    // 0, which means that only an unbroken run can lead to the reset.
    rig.FromRelay(Media(2, 50));
    EXPECT_EQ(rig.endpoint.RingHits(), 0);
    EXPECT_EQ(rig.DeliveredCount(), 1u);
}

TEST(BufferUDP, SwitchingOnAgainChangesNothingOffAndOnClearsNumbersButKeepsRings) {
    Rig rig;
    const Bytes payload{1};
    rig.endpoint.SendData(2, payload.data(), payload.size());
    rig.FromRelay(Media(1, 5));
    const std::uint16_t port = rig.endpoint.BoundPort();

    // A repeated switch-on must keep the socket and all numbers; clearing them would restart the
    // sequence in the middle of a stream.
    rig.endpoint.SetActive(true);
    EXPECT_EQ(rig.endpoint.BoundPort(), port);
    EXPECT_EQ(rig.endpoint.NextSendSeq(2), 1u);
    EXPECT_EQ(rig.endpoint.LastRecvSeq(1), 5u);
    EXPECT_EQ(rig.endpoint.MissingCount(1), 4u);

    // A real off and on starts the numbering again on both sides: the next number to send, the
    // last one received and the gaps are all cleared. The peer set by Rig survives as well, or the
    // marker in Sent would not arrive.
    rig.endpoint.SetActive(false);
    rig.endpoint.SetActive(true);
    EXPECT_EQ(rig.endpoint.NextSendSeq(2), 0u);
    EXPECT_EQ(rig.endpoint.LastRecvSeq(1), 0u);
    EXPECT_EQ(rig.endpoint.MissingCount(1), 0u);
    EXPECT_TRUE(rig.endpoint.HasRing(2));
    // Discards the datagram sent at the start, so the check after the scan sees only what the scan
    // itself produced.
    rig.Sent();
    rig.Scan();
    EXPECT_TRUE(rig.Sent().empty()) << "nothing left to ask for";
}

TEST(BufferUDP, WhatIsNotWellFormedMediaOrARequestIsPassedOnRaw) {
    Rig rig;
    const Bytes magic{0x67, 0x45, 0x23, 0xF1};
    std::vector<Bytes> rows;
    // These carry the media start bytes but are shorter than the 11-byte header, so there is no
    // complete length or channel to read.
    for (std::size_t len = 4; len <= 10; ++len) {
        Bytes b = magic;
        b.resize(len, 0);
        rows.push_back(b);
    }
    // The length field must match the datagram exactly; a byte too many or too few makes it
    // something other than media.
    Bytes longer = Media(2, 1);
    longer.push_back(0);
    rows.push_back(longer);  // one byte more than its length says
    Bytes shorter = Media(2, 1);
    shorter.pop_back();
    rows.push_back(shorter);
    // A request is recognised only at exactly 9 bytes, so 8 and 10 are both passed on.
    Bytes nack8 = MakeNack(2, 1);
    nack8.pop_back();
    Bytes nack10 = MakeNack(2, 1);
    nack10.push_back(0);
    rows.push_back(nack8);
    rows.push_back(nack10);
    rows.push_back({1, 2, 3});
    rows.push_back({0xB9, 0x0B, 0, 0, 0});  // a control datagram (3001) of the owner's

    for (const Bytes& row : rows) rig.FromRelay(row);
    // Comparing the whole list also checks that the bytes arrive unchanged and in order.
    EXPECT_EQ(rig.raw, rows);
    EXPECT_EQ(rig.DeliveredCount(), 0u);
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(BufferUDP, MediaAndRequestsOutsideChannelsOneToThirtyTwoAreDropped) {
    Rig rig;
    const Bytes payload{1};
    // Puts number 0 in channel 2's ring. Without it, the requests below would go unanswered even
    // if a bad channel were mapped onto channel 2.
    rig.endpoint.SendData(2, payload.data(), payload.size());
    rig.Sent();
    for (const std::uint8_t channel : {0, 33, 200}) {
        SCOPED_TRACE(int(channel));
        rig.FromRelay(Media(channel, 7));
        rig.FromRelay(MakeNack(channel, 0));
    }
    // Channel 34 aliases no table: a request for "34" must not be answered from channel 2.
    rig.FromRelay(MakeNack(34, 0));
    EXPECT_EQ(rig.DeliveredCount(), 0u);
    // Datagrams that are well formed but name a bad channel are dropped entirely; they do not fall
    // through to the raw callback.
    EXPECT_TRUE(rig.raw.empty());
    // Number 7 on an accepted channel would have left a gap, so a silent scan shows that none was
    // recorded for the bad channels.
    rig.Scan();
    EXPECT_TRUE(rig.Sent().empty());
    rig.FromRelay(Media(32, 3));
    EXPECT_EQ(rig.DeliveredCount(), 1u) << "channel 32 is the last one";
}

TEST(BufferUDP, DatagramsFromAnyoneButThePeerAreDroppedUnseen) {
    Rig rig;
    const Bytes payload{1};
    // Gives the ring a number 0, so that the strangers' request for it is one the endpoint could
    // answer.
    rig.endpoint.SendData(2, payload.data(), payload.size());
    rig.Sent();
    const std::uint32_t loopback = UdpCapture::Loopback();
    // Address and port must both match the peer, so each row changes just one of them. The address
    // holds its first octet in the low byte, so adding 1 << 24 raises the last octet from 1 to 2.
    const std::pair<std::uint32_t, std::uint16_t> strangers[] = {
        {loopback, static_cast<std::uint16_t>(rig.relay.Port() + 1)},  // same address, other port
        {loopback + (1u << 24), rig.relay.Port()},                     // 127.0.0.2, same port
    };
    for (const auto& [ip, port] : strangers) {
        // One datagram of each kind: media, a request and raw bytes. The sender is checked for all
        // three, including those that would otherwise go to the raw callback.
        for (const Bytes& b : {Media(2, 9), MakeNack(2, 0), Bytes{1, 2, 3, 4, 5}})
            rig.endpoint.DoRecv(ip, port, b.data(), b.size());
    }
    EXPECT_EQ(rig.DeliveredCount(), 0u);
    EXPECT_TRUE(rig.raw.empty());
    EXPECT_EQ(rig.endpoint.MissingCount(2), 0u);
    rig.Scan();
    EXPECT_TRUE(rig.Sent().empty()) << "no resend and no request went anywhere";
}

TEST(BufferUDP, AChannelSilentForThreeMinutesIsNoLongerAskedFor) {
    Rig rig;
    rig.FromRelay(Media(1, 3));
    // Nothing arrives for the whole idle time while 1 and 2 are still missing, so the scan that
    // follows skips the channel.
    rig.clock.Advance(TBufferUDP::kChannelIdleMs);
    rig.endpoint.Step(rig.clock.Now());
    EXPECT_TRUE(rig.Sent().empty());
    rig.FromRelay(Media(1, 6));
    rig.Scan();
    // Number 6 wakes the channel and adds 4 and 5. The old 1 and 2 are asked for as well: silence
    // only suspends the requests and does not clear the gaps or use up their two attempts.
    EXPECT_EQ(Rig::NackedSeqs(rig.Sent(), 1), (std::multiset<std::uint32_t>{1, 2, 4, 5}));
}

TEST(BufferUDP, TheScanRunsEveryHundredMillisecondsAndOnlyWhileOn) {
    Rig rig;
    rig.FromRelay(Media(1, 2));
    rig.clock.Advance(99);  // the scan's period is 100 ms
    rig.endpoint.Step(rig.clock.Now());
    EXPECT_TRUE(rig.Sent().empty());
    // This completes the 100 ms, and the one missing number, 1, is asked for. The early Step at 99
    // ms did not restart the period.
    rig.clock.Advance(1);
    rig.endpoint.Step(rig.clock.Now());
    EXPECT_EQ(Rig::NackedSeqs(rig.Sent(), 1), (std::multiset<std::uint32_t>{1}));
}

}  // namespace
}  // namespace kal
