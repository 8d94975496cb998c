/*
 * Runs the sending side of the relay link against an in-process relay and checks how it registers,
 * retries, is accepted or refused, stops and starts again; a last table checks tick stamps. Timer
 * work happens when a test advances the fake clock and steps the sender, while datagrams cross
 * real loopback sockets in their own time. So the tests move the clock by exact amounts, and wait
 * on the relay's counters or the sender's state for what the sockets bring.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "avengine/SendClient.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::FakeClock;
using test::kRelayUser;
using test::kRunningTick;
using test::MediaRelayKnobs;
using test::RelayPort;
using test::RelayRig;
using test::SenderAnswer;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// Member order matters: the sender is built from the clock, so it stands after it, and as the last
// member it is destroyed first, while relay and clock still exist.
struct SenderRig {
    explicit SenderRig(MediaRelayKnobs knobs = {}) : relay(knobs) {}
    RelayRig relay;
    FakeClock clock{kRunningTick};
    TkalSendUDP send{clock};

    void Start() { send.Start(kRelayUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle()); }
    void StepBy(std::uint32_t ms) {
        clock.Advance(ms);
        send.Step(clock.Now());
    }
    int Registrations() { return relay->Stats().senderRegistrations; }
    // Waits for n or more arrivals at the relay, so it does not show that nothing further came.
    bool WaitRegistrations(int n) {
        return relay->WaitUntil([n](const auto& s) { return s.senderRegistrations >= n; });
    }
    // A datagram from the relay's control port to the client, as the test scripts it.
    void Answer(const Bytes& bytes) {
        // The client's address and port are taken from its latest registration, so one must have
        // arrived first. A failed ASSERT leaves just this helper, not the calling test.
        const auto regs = relay->ArrivalsOf(kSenderRegister);
        ASSERT_FALSE(regs.empty());
        relay->SendFrom(RelayPort::Control, regs.back().ip, regs.back().port, bytes);
    }
};

TEST(SendClient, RegistersAtOnceWithTheEncipheredValueAndSendsMediaOnceAccepted) {
    SenderRig rig;
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
    EXPECT_EQ(rig.send.State(), TRelayState::Accepted);

    const auto regs = rig.relay->ArrivalsOf(kSenderRegister);
    ASSERT_EQ(regs.size(), 1u);
    const Bytes& reg = regs[0].bytes;
    ASSERT_EQ(reg.size(), 33u);
    EXPECT_EQ(reg[4], 10) << "1000 enciphers to 2 + 2 * 4 hex digits";
    EXPECT_EQ(DecipherHexText(std::string(reg.begin() + 5, reg.begin() + 15), "testhexkey123"),
              "1000");
    // The text field is 20 bytes wide from offset 5, so the user stands at 25 although this text
    // fills just 10 bytes.
    EXPECT_EQ(ByteReader(reg.data(), reg.size()).At(25).U32(), kRelayUser);

    const Bytes audio(400, 0x33);
    EXPECT_TRUE(rig.send.SendData(2, audio.data(), audio.size()));
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.firstCopies == 1; }));
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry, so an empty list is never read.
    EXPECT_TRUE(rig.relay->Violations().empty()) << rig.relay->Violations().front();
}

TEST(SendClient, TextsAreCutToTwentyCharactersAndDifferFromOneRegistrationToTheNext) {
    MediaRelayKnobs knobs;
    knobs.videoSingle = 1234567890;  // ten digits: 22 hex characters before the cut
    knobs.silent = true;
    SenderRig rig(knobs);
    rig.Start();
    // The first registration and five retries make the six awaited below; the relay is silent
    // because an answer would end the retries.
    for (int i = 0; i < 5; ++i) rig.StepBy(TSendClient::kRetryMs);
    ASSERT_TRUE(rig.WaitRegistrations(6));
    std::set<std::string> texts;
    for (const auto& a : rig.relay->ArrivalsOf(kSenderRegister)) {
        EXPECT_EQ(a.bytes[4], 20);
        texts.insert(std::string(a.bytes.begin() + 5, a.bytes.begin() + 25));
    }
    // Random starts may coincide, so the check asks for more than one distinct text among the six,
    // not for six.
    EXPECT_GT(texts.size(), 1u) << "each registration starts the cipher at a random byte";
    EXPECT_TRUE(rig.relay->Violations().empty()) << rig.relay->Violations().front();
}

TEST(SendClient, WithoutAnAnswerItRegistersTenTimesTwoSecondsApartThenGivesUp) {
    MediaRelayKnobs knobs;
    knobs.silent = true;
    SenderRig rig(knobs);
    rig.Start();
    ASSERT_TRUE(rig.WaitRegistrations(1));
    // Stops 1 ms short of the period; the loop's first pass adds that last millisecond, which pins
    // the second registration to the exact boundary.
    rig.StepBy(TSendClient::kRetryMs - 1);
    EXPECT_EQ(rig.send.Client()->Registrations(), 1) << "not before two seconds";
    for (int i = 2; i <= 10; ++i) {
        rig.StepBy(i == 2 ? 1 : TSendClient::kRetryMs);
        EXPECT_EQ(rig.send.Client()->Registrations(), i);
    }
    ASSERT_TRUE(rig.WaitRegistrations(10));
    EXPECT_EQ(rig.send.State(), TRelayState::Connecting);
    // After the tenth registration the client still waits one full period for an answer; the step
    // at its end turns Connecting into NoAnswer.
    rig.StepBy(TSendClient::kRetryMs);
    EXPECT_EQ(rig.send.State(), TRelayState::NoAnswer);
    EXPECT_FALSE(rig.send.Client()->Endpoint().GetActive());
    const Bytes audio(10, 1);
    EXPECT_FALSE(rig.send.SendData(2, audio.data(), audio.size()));
    for (int i = 0; i < 3; ++i) rig.StepBy(TSendClient::kRetryMs);
    // The step that gave up raised the client's count to 11 without sending, so the relay's count
    // stays at 10.
    EXPECT_EQ(rig.send.Client()->Registrations(), 11) << "nothing after giving up";
    EXPECT_EQ(rig.Registrations(), 10);
}

// How the client takes the relay's answers before it is accepted.
TEST(SendClient, AnswersBeforeAcceptance) {
    struct Row {
        const char* what;
        Bytes answer;
        TRelayState state;
    };
    // A length of 12 or 14 bytes instead of 13, or another code, leaves the client connecting.
    // Past those checks, status 0 with the client's own user accepts, while status 1 or a
    // different user refuses.
    const Row rows[] = {
        {"accepted", SenderAnswer(0, kRelayUser), TRelayState::Accepted},
        {"refused", SenderAnswer(1, kRelayUser), TRelayState::Refused},
        {"for another user", SenderAnswer(0, kRelayUser + 1), TRelayState::Refused},
        {"12 bytes", SenderAnswer(0, kRelayUser, 12), TRelayState::Connecting},
        {"14 bytes", SenderAnswer(0, kRelayUser, 14), TRelayState::Connecting},
        {"another code",
         [] {
             Bytes b = SenderAnswer(0, kRelayUser);
             b[0] = 0xBA;
             return b;
         }(),
         TRelayState::Connecting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MediaRelayKnobs knobs;
        knobs.silent = true;
        SenderRig rig(knobs);
        rig.Start();
        ASSERT_TRUE(rig.WaitRegistrations(1));
        rig.Answer(row.answer);
        // An ignored answer changes no state that could be waited for, so those rows are proved by
        // the retry that still goes out.
        if (row.state != TRelayState::Connecting) {
            ASSERT_TRUE(WaitFor([&] { return rig.send.State() == row.state; }));
            rig.StepBy(TSendClient::kRetryMs);
            EXPECT_EQ(rig.Registrations(), 1) << "no registration after an answer";
            EXPECT_EQ(rig.send.Client()->Endpoint().GetActive(),
                      row.state == TRelayState::Accepted);
        } else {
            // The retries go on, and a good answer behind the ignored one is still taken.
            rig.StepBy(TSendClient::kRetryMs);
            ASSERT_TRUE(rig.WaitRegistrations(2));
            rig.Answer(SenderAnswer(0, kRelayUser));
            ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
        }
    }
}

TEST(SendClient, AfterAcceptanceARefusalOrAnotherUsersAnswerChangesNothing) {
    SenderRig rig;
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
    rig.Answer(SenderAnswer(1, kRelayUser));
    rig.Answer(SenderAnswer(0, kRelayUser + 1));
    // A resend request behind them: answered only while the client is still on and accepted.
    const Bytes audio(20, 7);
    ASSERT_TRUE(rig.send.SendData(2, audio.data(), audio.size()));
    // The request names channel 2 and number 0, which is the datagram just sent.
    rig.Answer(MakeNack(2, 0));
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.resends == 1; }));
    rig.StepBy(100);
    EXPECT_EQ(rig.send.State(), TRelayState::Accepted);
    EXPECT_TRUE(rig.send.SendData(2, audio.data(), audio.size()));
}

TEST(SendClient, ASecondStartRegistersFromScratchAndBeginsAtSequenceZero) {
    SenderRig rig;
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
    const Bytes audio(30, 2);
    for (int i = 0; i < 3; ++i) rig.send.SendData(2, audio.data(), audio.size());
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.firstCopies == 3; }));

    // The relay keeps quiet for the first registration of the new start.
    rig.relay->UpdateKnobs([](MediaRelayKnobs& k) { k.silent = true; });
    rig.Start();
    EXPECT_EQ(rig.send.State(), TRelayState::Connecting);
    EXPECT_EQ(rig.send.Client()->Registrations(), 1);
    EXPECT_FALSE(rig.send.SendData(2, audio.data(), audio.size())) << "dropped until accepted";
    // The relay must take this registration while still silent; switched back sooner, it could
    // answer it, and the retry below would not be sent.
    ASSERT_TRUE(rig.WaitRegistrations(2));
    rig.relay->UpdateKnobs([](MediaRelayKnobs& k) { k.silent = false; });
    rig.StepBy(TSendClient::kRetryMs);
    ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
    ASSERT_TRUE(rig.send.SendData(2, audio.data(), audio.size()));
    ASSERT_TRUE(rig.relay->WaitUntil([](const auto& s) { return s.firstCopies == 4; }));
    const auto media = rig.relay->ArrivalsOf(kMediaMagic);
    ASSERT_EQ(media.size(), 4u);
    const auto last = GetData(media.back().bytes.data(), media.back().bytes.size());
    ASSERT_TRUE(last);
    // Numbers 0 to 2 went out before the restart: numbering that carried on would give 3 here, and
    // counting the dropped packet would give 1.
    EXPECT_EQ(last->seq, 0u);
    EXPECT_EQ(rig.relay->ArrivalsOf(kSenderRegister).size(), 3u);
}

TEST(SendClient, StopDropsMediaAndAStoppedSenderDoesNothing) {
    SenderRig rig;
    const Bytes audio(5, 1);
    EXPECT_FALSE(rig.send.SendData(2, audio.data(), audio.size()));
    rig.send.Stop();
    rig.StepBy(TSendClient::kRetryMs);
    EXPECT_EQ(rig.send.State(), TRelayState::Idle);
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.send.Registered(); }));
    rig.send.Stop();
    EXPECT_FALSE(rig.send.Registered());
    EXPECT_FALSE(rig.send.SendData(2, audio.data(), audio.size()));
    EXPECT_EQ(rig.relay->Stats().firstCopies, 0);
}

TEST(SendClient, ARefusingRelayLeavesTheClientRefusedWithItsSocketClosed) {
    MediaRelayKnobs knobs;
    knobs.refuseSender = true;
    SenderRig rig(knobs);
    rig.Start();
    ASSERT_TRUE(WaitFor([&] { return rig.send.State() == TRelayState::Refused; }));
    // A full retry period passes, so a client that was still trying would register a second time
    // here.
    rig.StepBy(TSendClient::kRetryMs);
    EXPECT_FALSE(rig.send.Client()->Endpoint().GetActive());
    EXPECT_EQ(rig.Registrations(), 1);
    EXPECT_TRUE(rig.relay->Violations().empty());
}

// Stamps that never repeat, also when the clock stands still or wraps.
TEST(GetTick, StampsCountUpWhereTheClockDoesNot) {
    struct Row {
        std::uint32_t clock;
        std::uint32_t stamp;
    };
    // The rows run in order through one stamper, so each depends on the stamp before it. A clock
    // above the last stamp in plain unsigned comparison is taken as it is; otherwise the stamp
    // goes up by one. After 0xFFFFFFFD, clock 2 therefore gives 0xFFFFFFFE, and clock 3 is taken
    // only once the stamp has wrapped to 0.
    const Row rows[] = {
        {1000, 1000},              // the clock's own value
        {1000, 1001},              // twice within one millisecond: one more
        {1001, 1002},              // the clock has not passed the stamps yet
        {1005, 1005},              // and now it has
        {0xFFFFFFFD, 0xFFFFFFFD},  // close to the wrap
        {2, 0xFFFFFFFE},           // the clock wrapped: counting on by one
        {3, 0xFFFFFFFF},
        {3, 0},  // the stamp wraps too
        {3, 3},  // and the clock is ahead again
        {3, 4},
    };
    FakeClock clock;
    TGetTick tick(clock);
    for (const Row& row : rows) {
        clock.Set(row.clock);
        EXPECT_EQ(tick.Next(), row.stamp) << "clock " << row.clock;
    }
}

}  // namespace
}  // namespace kal
