/*
 * Runs the receiving client, and in the last two tests a sending client with it, against the
 * scripted relay over loopback sockets. A receiver registers at the relay's control port, learns
 * the media address from the 218-byte answer, and then subscribes from its media socket with a
 * mask of channels. Sockets work in real time while retries, renewals and scans follow a fake
 * clock, so a test first waits for a state or a relay counter, then moves the clock and steps the
 * client. Packets reach the test through a callback on the receiver's media thread and are
 * collected under a lock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::FakeClock;
using test::kRunningTick;
using test::MediaRelayKnobs;
using test::MediaRelayStats;
using test::ReceiverAnswer;
using test::RelayPort;
using test::RelayRig;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWatched = 10001;
// Channel n has bit n - 1: bit 0 is channel 1, which carries video here, and bit 1 is channel 2,
// which carries audio.
constexpr std::uint32_t kAudioAndVideo = 0b11;

// What a receiver delivered, from its media thread.
struct Delivered {
    // Guards packs, which the media thread fills while the test thread counts and copies.
    std::mutex lock;
    std::vector<std::pair<std::uint8_t, Bytes>> packs;
    // Copies the bytes during the call, so nothing here depends on p staying valid once the
    // callback has returned.
    void Add(std::uint8_t channel, const std::uint8_t* p, std::size_t n) {
        std::lock_guard guard(lock);
        packs.emplace_back(channel, Bytes(p, p + n));
    }
    std::size_t Count() {
        std::lock_guard guard(lock);
        return packs.size();
    }
    // Hands out a copy, so that a test can walk the packets without holding the lock against the
    // media thread.
    std::vector<std::pair<std::uint8_t, Bytes>> Copy() {
        std::lock_guard guard(lock);
        return packs;
    }
};

// The order of the members matters. They are destroyed from last to first, so recv goes before the
// clock it was given and before the list its callback writes to. The callback holds a pointer to
// the rig, which must therefore stay where it was built.
struct ReceiverRig {
    explicit ReceiverRig(MediaRelayKnobs knobs = {}) : relay(knobs) {
        recv.OnAVPack = [this](std::uint8_t ch, const std::uint8_t* p, std::size_t n) {
            delivered.Add(ch, p, n);
        };
    }
    RelayRig relay;
    FakeClock clock{kRunningTick};
    Delivered delivered;  // outlives the receiver's thread
    TkalRecvUDP recv{clock};

    void Start(std::uint32_t mask = kAudioAndVideo) {
        recv.Start(kWatched, relay.Ip(), relay.ControlPort(), relay.VideoSingle(), mask);
    }
    // The clock moves first, so that the step sees the new time. Nothing that depends on time
    // happens between two calls.
    void StepBy(std::uint32_t ms) {
        clock.Advance(ms);
        recv.Step(clock.Now());
    }
    bool Wait(const std::function<bool(const MediaRelayStats&)>& done) {
        return relay->WaitUntil(done);
    }
    // Accepted means that the client has taken the answer. The relay may not have seen the
    // subscription yet, so tests that look at subscriptions wait for the relay's counter as well.
    bool WaitSubscribed() {
        return WaitFor([&] { return recv.State() == TRelayState::Accepted; });
    }
    // The relay's control port to the client's control socket, as the test scripts it.
    void Answer(const Bytes& bytes) {
        relay->SendFrom(RelayPort::Control, relay.Ip(), recv.Client()->ControlSocket().BoundPort(),
                        bytes);
    }
    // The masks in the order the relay received them. A subscription is 12 bytes with the code at
    // +0, the watched user at +4 and the mask at +8.
    std::vector<std::uint32_t> SubscribedMasks() {
        std::vector<std::uint32_t> masks;
        for (const auto& a : relay->ArrivalsOf(kSubscribe))
            masks.push_back(ByteReader(a.bytes.data(), a.bytes.size()).At(8).U32());
        return masks;
    }
};

TEST(RecvClient, RegistersSubscribesWithTheMaskAndLeavesTwiceOnStop) {
    ReceiverRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitSubscribed());
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 1; }));
    TRecvClient& client = *rig.recv.Client();
    EXPECT_TRUE(client.Subscribed());
    EXPECT_EQ(client.MediaIP(), rig.relay.Ip());
    EXPECT_EQ(client.MediaPort(), rig.relay.MediaPort());
    EXPECT_EQ(client.Text(), "scripted media relay");

    const auto regs = rig.relay->ArrivalsOf(kReceiverRegister);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(ByteReader(regs[0].bytes.data(), 33).At(25).U32(), kWatched);
    const auto subs = rig.relay->ArrivalsOf(kSubscribe);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].bytes, MakeSubscribe(kWatched, kAudioAndVideo));
    EXPECT_EQ(subs[0].at, RelayPort::Media);

    rig.recv.Stop();
    // Waiting for the second leave also makes sure that the relay has handled both before its
    // subscribers are looked at.
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.leaves == 2; }));
    for (const auto& leave : rig.relay->ArrivalsOf(kLeave)) {
        EXPECT_EQ(leave.bytes, MakeLeave(kWatched));
        EXPECT_EQ(leave.port, subs[0].port) << "from the media socket";
    }
    EXPECT_TRUE(rig.relay->Subscribers().empty());
    EXPECT_TRUE(rig.relay->Violations().empty()) << rig.relay->Violations().front();
}

// The chat room's shape: no nickname, and its own stream subscribes to nothing.
TEST(RecvClient, TheChatRoomsStartSubscribesWhatIsWantedAndNothingOfTheOwnStream) {
    struct Case {
        bool isSelf, video, audio;
        std::uint32_t mask;
    } cases[] = {
        {false, true, true, 0b11},
        {false, true, false, 0b01},
        {false, false, true, 0b10},
        {true, true, true, 0},
    };
    for (const Case& c : cases) {
        ReceiverRig rig;
        rig.recv.Start(kWatched, c.isSelf, rig.relay.Ip(), rig.relay.ControlPort(), c.video,
                       c.audio, rig.relay.VideoSingle());
        EXPECT_EQ(rig.recv.IsSelf(), c.isSelf);
        ASSERT_TRUE(rig.WaitSubscribed());
        ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 1; }));
        EXPECT_EQ(rig.SubscribedMasks(), std::vector<std::uint32_t>{c.mask}) << c.isSelf;
        rig.recv.Stop();
    }
}

TEST(RecvClient, SubscriptionIsRenewedEveryThirtySeconds) {
    ReceiverRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitSubscribed());
    rig.StepBy(0);  // the keep-alive starts counting from the first step after the answer
    // This step and the next add up to exactly kKeepAliveMs since the count began, which is when
    // the first renewal is due. The one after it comes a full interval later.
    rig.StepBy(TRecvClient::kKeepAliveMs - 1);
    rig.StepBy(1);
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 2; }));
    rig.StepBy(TRecvClient::kKeepAliveMs);
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 3; }));
    // Renewing repeats the subscription alone; the registration from the start is not sent again.
    EXPECT_EQ(rig.relay->ArrivalsOf(kReceiverRegister).size(), 1u);
}

TEST(RecvClient, ChannelMaskChanges) {
    struct Row {
        int channel;
        bool enable;
        std::uint32_t mask;
    };
    // The rows run one after another on the same client, so each mask builds on the one before.
    // Channel 25 adds bit 24: 0xFFFFFF becomes 0x1FFFFFF. Channel 1 off clears bit 0 and gives
    // 0x1FFFFFE, and channel 32 adds bit 31 and gives 0x81FFFFFE. Channel 0 stands for many at
    // once, but not evenly: on sets channels 1 to 24, off clears all 32 bits.
    const Row rows[] = {
        {0, true, 0xFFFFFF},    // channels 1..24
        {25, true, 0x1FFFFFF},  // then bit 24 too
        {33, true, 0x1FFFFFF},  // no such channel
        {-1, true, 0x1FFFFFF},  {1, false, 0x1FFFFFE},
        {1, false, 0x1FFFFFE},  // no change: no subscription
        {32, true, 0x81FFFFFE}, {0, false, 0},
    };
    ReceiverRig rig;
    rig.Start(0);
    ASSERT_TRUE(rig.WaitSubscribed());
    // The start itself subscribes with mask 0, so the list begins with that.
    std::vector<std::uint32_t> expected{0};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channel << " " << row.enable);
        const std::uint32_t before = rig.recv.Client()->ChannelMask();
        rig.recv.SetChannel(row.channel, row.enable);
        EXPECT_EQ(rig.recv.Client()->ChannelMask(), row.mask);
        // Only a real change sends a subscription. Of the eight rows five change the mask, so with
        // the one from the start the relay must see six.
        if (row.mask != before) expected.push_back(row.mask);
    }
    const int count = static_cast<int>(expected.size());
    ASSERT_TRUE(rig.Wait([count](const auto& s) { return s.subscriptions == count; }));
    EXPECT_EQ(rig.SubscribedMasks(), expected);
}

TEST(RecvClient, AMaskSetBeforeTheAnswerTravelsWithTheFirstSubscription) {
    MediaRelayKnobs knobs;
    // The relay records the registration but does not answer it, which leaves the client waiting
    // until the test sends an answer itself.
    knobs.silent = true;
    ReceiverRig rig(knobs);
    rig.Start(0);
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 1; }));
    rig.recv.SetChannel(1, true);
    EXPECT_EQ(rig.recv.Client()->ChannelMask(), 1u);
    // The media socket is not open before the answer, so the new mask can only be kept for later.
    EXPECT_FALSE(rig.recv.Client()->MediaSocket().GetActive());
    rig.Answer(ReceiverAnswer(rig.relay.Ip(), rig.relay.MediaPort()));
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 1; }));
    // Exactly one subscription, with the new mask: the 0 from the start was never sent.
    EXPECT_EQ(rig.SubscribedMasks(), std::vector<std::uint32_t>{1});
}

// How the client takes the relay's answers while registering.
TEST(RecvClient, AnswersWhileRegistering) {
    struct Row {
        const char* what;
        std::size_t size;
        bool refused;  // media address 0
        TRelayState state;
    };
    // An answer counts only at exactly 218 bytes. One byte less or more is as good as no answer,
    // and the client goes on registering.
    const Row rows[] = {
        {"subscribed", 218, false, TRelayState::Accepted},
        {"refused", 218, true, TRelayState::Refused},
        {"217 bytes", 217, false, TRelayState::Connecting},
        {"219 bytes", 219, false, TRelayState::Connecting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MediaRelayKnobs knobs;
        knobs.silent = true;
        ReceiverRig rig(knobs);
        rig.Start();
        ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 1; }));
        rig.Answer(
            ReceiverAnswer(row.refused ? 0 : rig.relay.Ip(), rig.relay.MediaPort(), row.size));
        // Connecting is the state before the answer as well as after one that was ignored, so
        // there is nothing to wait for. The second registration shows instead that the client is
        // still trying, and the third, sent once the relay answers again, that it can still
        // succeed.
        if (row.state == TRelayState::Connecting) {
            // The registrations go on, and the relay's answer to one of them is taken.
            rig.StepBy(TRecvClient::kRetryMs);
            ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 2; }));
            rig.relay->UpdateKnobs([](MediaRelayKnobs& k) { k.silent = false; });
            rig.StepBy(TRecvClient::kRetryMs);
            ASSERT_TRUE(rig.WaitSubscribed());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return rig.recv.State() == row.state; }));
        // A whole retry interval after the verdict: by now a client that was still trying would
        // have registered again. A refusal closes both sockets, an acceptance keeps both open.
        rig.StepBy(TRecvClient::kRetryMs);
        EXPECT_EQ(rig.recv.Client()->ControlSocket().GetActive(), !row.refused);
        EXPECT_EQ(rig.recv.Client()->MediaSocket().GetActive(), !row.refused);
        EXPECT_EQ(rig.relay->Stats().receiverRegistrations, 1);
    }
}

TEST(RecvClient, ARefusalAfterSubscribingChangesNothing) {
    ReceiverRig rig;
    rig.Start();
    ASSERT_TRUE(rig.WaitSubscribed());
    // The same refusal as in the rows above, a media address of 0, but sent to a client that
    // already has its subscription.
    rig.Answer(ReceiverAnswer(0, 0));
    rig.recv.SetChannel(3, true);  // a subscription behind the refusal shows it was taken
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 2; }));
    rig.StepBy(100);
    EXPECT_EQ(rig.recv.State(), TRelayState::Accepted);
}

TEST(RecvClient, WithoutAnAnswerItRegistersTenTimesThenGivesUp) {
    MediaRelayKnobs knobs;
    knobs.silent = true;
    ReceiverRig rig(knobs);
    rig.Start();
    // The start sent the first registration, and the nine steps from 2 to 10 send the rest.
    for (int i = 2; i <= 10; ++i) rig.StepBy(TRecvClient::kRetryMs);
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 10; }));
    // After the tenth registration the client still waits one full interval before it gives up, so
    // an answer to the last one can be taken.
    EXPECT_EQ(rig.recv.State(), TRelayState::Connecting);
    rig.StepBy(TRecvClient::kRetryMs);
    EXPECT_EQ(rig.recv.State(), TRelayState::NoAnswer);
    EXPECT_FALSE(rig.recv.Client()->ControlSocket().GetActive());
    rig.StepBy(TRecvClient::kRetryMs);
    // Two intervals have passed since the tenth registration, yet the count is 11 and not 12:
    // having given up, the client no longer counts further tries.
    EXPECT_EQ(rig.recv.Client()->Registrations(), 11);
}

TEST(RecvClient, StopBeforeTheAnswerSendsNoLeave) {
    MediaRelayKnobs knobs;
    knobs.silent = true;
    ReceiverRig rig(knobs);
    rig.Start();
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 1; }));
    rig.recv.Stop();
    // Stop takes the client back to Idle, from where the same object can be started again, as
    // happens next.
    EXPECT_EQ(rig.recv.State(), TRelayState::Idle);
    // A registration from a new start comes behind anything the stop would have sent.
    rig.Start();
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.receiverRegistrations == 2; }));
    EXPECT_EQ(rig.relay->Stats().leaves, 0);
    EXPECT_TRUE(rig.relay->ArrivalsOf(kLeave).empty());
}

// The whole path on loopback: a registered sender, the relay losing first copies and
// reordering, a subscribed receiver asking for what it missed; the fake clock drives the scans.
TEST(RelayPath, EveryPacketArrivesThroughResendRequestsDespiteLossAndReordering) {
    MediaRelayKnobs knobs;
    knobs.seed = 7;
    // About one first copy in five is to be lost, so that the checks for drops, requests and
    // resends at the end have something to count.
    knobs.dropFirst = 0.2;
    knobs.reorder = 0.2;
    knobs.duplicate = 0.1;
    ReceiverRig rig(knobs);
    TkalSendUDP send(rig.clock);
    send.Start(kWatched, rig.relay.Ip(), rig.relay.ControlPort(), rig.relay.VideoSingle());
    // The sender must be registered and the receiver subscribed before the first packet goes out.
    // The relay treats media from an unregistered source as a fault and has nowhere to send it
    // without a subscriber.
    ASSERT_TRUE(WaitFor([&] { return send.Registered(); }));
    rig.Start(0b10);  // audio only
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 1; }));

    constexpr int kPackets = 60;
    for (int i = 0; i < kPackets; ++i) {
        // Each audio packet is filled with its own index, so its first byte tells which one it is;
        // 60 packets fit into a byte without repeating.
        const Bytes audio(400, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(send.SendData(2, audio.data(), audio.size()));
        const Bytes video(1000, 0xEE);
        ASSERT_TRUE(send.SendData(1, video.data(), video.size()));
    }
    // Counts different packets, not deliveries: the set drops repeats, and the order of arrival
    // does not matter.
    auto distinct = [&] {
        std::set<std::uint8_t> firsts;
        for (const auto& [ch, bytes] : rig.delivered.Copy())
            if (ch == 2) firsts.insert(bytes[0]);
        return firsts.size();
    };
    // The first copies are all through once the relay has seen them all; from then on each
    // scan asks for what is still missing, until every packet is here.
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.firstCopies == 2 * kPackets; }));
    // The condition does the work itself each time it is tried: it flushes the relay, moves the
    // clock on by one scan interval, and steps both clients. With the clock standing still no
    // further scan would come due, and the wait could not end.
    ASSERT_TRUE(WaitFor([&] {
        rig.relay->Flush();
        rig.StepBy(TBufferUDP::kScanIntervalMs);
        send.Step(rig.clock.Now());
        return distinct() == kPackets;
    }));
    const auto stats = rig.relay->Stats();
    EXPECT_GT(stats.droppedFirst, 0);
    EXPECT_GT(stats.nacksPassed, 0);
    EXPECT_GT(stats.resends, 0);
    for (const auto& [ch, bytes] : rig.delivered.Copy()) EXPECT_EQ(ch, 2) << "video not asked for";
    EXPECT_TRUE(rig.relay->Violations().empty()) << rig.relay->Violations().front();
}

TEST(RelayPath, ADatagramLostForGoodIsAskedForTwiceAndThenGivenUp) {
    MediaRelayKnobs knobs;
    // Channel 2, number 3: each copy of this datagram is lost, the resends too.
    knobs.loseForGood = {{2, 3}};
    ReceiverRig rig(knobs);
    TkalSendUDP send(rig.clock);
    send.Start(kWatched, rig.relay.Ip(), rig.relay.ControlPort(), rig.relay.VideoSingle());
    ASSERT_TRUE(WaitFor([&] { return send.Registered(); }));
    rig.Start(0b10);
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.subscriptions == 1; }));
    for (int i = 0; i < 6; ++i) {
        const Bytes audio(400, static_cast<std::uint8_t>(i));
        send.SendData(2, audio.data(), audio.size());
    }
    // Five of the six get through; the one behind the gap must not hold back those after it.
    ASSERT_TRUE(WaitFor([&] { return rig.delivered.Count() == 5; }));
    // Four scans, twice as many as there are requests expected, so a client that went on asking
    // would show more than two.
    for (int scan = 0; scan < 4; ++scan) {
        rig.StepBy(TBufferUDP::kScanIntervalMs);
        send.Step(rig.clock.Now());
    }
    ASSERT_TRUE(rig.Wait([](const auto& s) { return s.lostForGood == 3; }))
        << "the first copy and the two resends";
    EXPECT_EQ(rig.relay->Stats().nacks, 2);
    // Giving up also takes the number off the list of missing ones, so it is not asked for later.
    EXPECT_EQ(rig.recv.Client()->MediaSocket().MissingCount(2), 0u);
    EXPECT_EQ(rig.delivered.Count(), 5u);
}

}  // namespace
}  // namespace kal
