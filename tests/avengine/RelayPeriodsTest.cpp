// The relay clients' periods on the fake clock, each written out in milliseconds as the protocol
// fixes it (never taken from the class under test): the sender's and the receiver's registration
// retries and the receiver's subscription renewal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::FakeClock;
using test::kRelayUser;
using test::kRunningTick;
using test::MediaRelayKnobs;
using test::RelayRig;
using test::WaitFor;

// Steps the client's timer every millisecond for `spanMs` and returns how many milliseconds
// after the start each further send (a rise of `sent`) went out.
std::vector<std::uint32_t> SendTimes(FakeClock& clock, const std::function<void()>& step,
                                     const std::function<int()>& sent, std::uint32_t spanMs) {
    std::vector<std::uint32_t> at;
    const std::uint32_t start = clock.Now();
    int seen = sent();
    for (std::uint32_t t = 1; t <= spanMs; ++t) {
        clock.Advance(1);
        step();
        for (const int now = sent(); seen < now; ++seen) at.push_back(clock.Now() - start);
    }
    return at;
}

// The registrations that follow the first: one every `periodMs`, nine in all.
std::vector<std::uint32_t> Retries(std::uint32_t periodMs) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t i = 1; i <= 9; ++i) at.push_back(i * periodMs);
    return at;
}

TEST(RelayPeriods, RegistrationsAreRetriedEveryTwoThousandMillisecondsNineTimes) {
    MediaRelayKnobs silent;
    silent.silent = true;
    struct Row {
        const char* client;
        std::function<std::vector<std::uint32_t>(RelayRig&, FakeClock&)> run;
    };
    const Row rows[] = {
        {"sender",
         [](RelayRig& relay, FakeClock& clock) {
             TkalSendUDP send(clock);
             send.Start(kRelayUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle());
             return SendTimes(
                 clock, [&] { send.Step(clock.Now()); },
                 [&] { return send.Client()->Registrations(); }, 30000);
         }},
        {"receiver",
         [](RelayRig& relay, FakeClock& clock) {
             TkalRecvUDP recv(clock);
             recv.Start(kRelayUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle(), 0b11);
             return SendTimes(
                 clock, [&] { recv.Step(clock.Now()); },
                 [&] { return recv.Client()->Registrations(); }, 30000);
         }},
    };
    for (const Row& row : rows) {
        RelayRig relay(silent);
        FakeClock clock{kRunningTick};
        // Ten registrations in all: at the start, then 2000 ms apart; the step at 20000 ms gives
        // up and counts an eleventh try that sends nothing.
        std::vector<std::uint32_t> expected = Retries(2000);
        expected.push_back(20000);
        EXPECT_EQ(row.run(relay, clock), expected) << row.client;
    }
}

// Subscribed, the receiver renews its subscription every 30000 ms, and sends nothing else on its
// own: a renewal too early shows as one too many before the leaves that end the run.
TEST(RelayPeriods, TheSubscriptionIsRenewedEveryThirtyThousandMilliseconds) {
    RelayRig relay;
    FakeClock clock{kRunningTick};
    TkalRecvUDP recv(clock);
    recv.Start(kRelayUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle(), 0b11);
    ASSERT_TRUE(WaitFor([&] { return recv.State() == TRelayState::Accepted; }));
    ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.subscriptions == 1; }));
    const auto stepBy = [&](std::uint32_t ms) {
        clock.Advance(ms);
        recv.Step(clock.Now());
    };
    stepBy(0);  // the renewal counts from the first step after the answer
    for (int renewals = 1; renewals <= 3; ++renewals) {
        for (std::uint32_t t = 0; t < 29999; t += 1000) stepBy(std::min(1000u, 29999 - t));
        stepBy(1);
        ASSERT_TRUE(relay->WaitUntil([&](const auto& s) {
            return s.subscriptions == 1 + renewals;
        })) << "renewal "
            << renewals;
    }
    recv.Stop();
    ASSERT_TRUE(relay->WaitUntil([](const auto& s) { return s.leaves == 2; }));
    EXPECT_EQ(relay->Stats().subscriptions, 4);
    EXPECT_EQ(relay->ArrivalsOf(kReceiverRegister).size(), 1u);
}

}  // namespace
}  // namespace kal
