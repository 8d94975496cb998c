/*
 * Tests the receiving side of voice: coded packets go in, and decoded PCM comes out on the
 * sender's schedule, shifted by a playout delay. A script of timed events, often put together with
 * Stream and Join, is replayed by RecvRig::Run one millisecond at a time on a fake clock, which
 * applies the events and steps the receiver. The receiver's callbacks write playout times and
 * levels into the rig, and the tests compare them with times worked out by hand. The last test
 * drives TAudioReceive directly, with no clock or queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avengine/AudioRecv.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"

namespace kal {
namespace {

using test::FakeClock;
using test::FakeDevices;
using test::Sine;

// Packet k of a stream: 100 ms of a 440 Hz tone coded as the senders code it (one coder for
// the whole stream), stamped with the sender's tick 70000 + 100 k.
std::vector<std::uint8_t> VoicePacket(std::uint32_t k) {
    // Built once, on the first call, because the coder carries state from packet to packet: a
    // packet coded alone would come out with other bytes. The last argument of Sine moves on by
    // 1600 samples per packet, so the tone continues across the seams.
    static const std::vector<std::vector<std::uint8_t>> stream = [] {
        auto coder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Encode);
        std::vector<std::vector<std::uint8_t>> packets;
        for (std::uint32_t i = 0; i < 40; ++i) {
            const auto pcm = Sine(440, 1600, 12000, static_cast<std::int64_t>(i) * 1600);
            std::vector<std::uint8_t> data(1000);
            const int n = coder->Encode(pcm.data(), pcm.size(), data.data(), data.size());
            data.resize(static_cast<std::size_t>(n));
            packets.push_back(TAudioPackHeader::Packet(i, 70000 + 100 * i, data));
        }
        return packets;
    }();
    // at() throws for a packet number of 40 or more, so a longer script needs a longer stream
    // above.
    return stream.at(k);
}

enum class Do { Start, StartSelf, Packet, Pause, Resume, SetDelay };

struct Event {
    std::uint32_t at;
    Do what;
    // The packet number for Packet and the delay in ms for SetDelay; Apply ignores it for the
    // other actions.
    int arg = 0;
};

struct PlayoutCase {
    std::string name;
    std::vector<Event> events;
    std::uint32_t until;
    std::vector<std::uint32_t> played;  // when each decoded chunk came out
};

// A receiver stepped every 10 ms on a fake clock from 0.
struct RecvRig {
    FakeClock clock{0};
    FakeDevices devices;
    // Has to be declared after clock and devices: members are initialised in declaration order,
    // and this initialiser uses both.
    TkalAudioRecv recv{devices.Backends(), clock};
    std::vector<std::uint32_t> played;
    std::vector<int> volumes;

    RecvRig() {
        // Both callbacks capture this, so a copied or moved rig would keep recording into the old
        // one.
        recv.OnAudioOut = [this](const std::uint8_t*, std::size_t, int) {
            played.push_back(clock.Now());
        };
        recv.OnVolumeChange = [this](TkalAudioRecv&, int v) { volumes.push_back(v); };
    }
    void Apply(const Event& e) {
        switch (e.what) {
            case Do::Start:
                recv.Start(7, "friend", false, 0x0100007F, 19051);
                break;
            case Do::StartSelf:
                recv.Start(7, "me", true, 0x0100007F, 19051);
                break;
            case Do::Packet: {
                const auto p = VoicePacket(static_cast<std::uint32_t>(e.arg));
                recv.Add(p.data(), p.size());
                break;
            }
            case Do::Pause:
                recv.Pause();
                break;
            case Do::Resume:
                recv.Resume();
                break;
            case Do::SetDelay:
                recv.SetMaxCacheTick(e.arg);
                break;
        }
    }
    // Events must be sorted by time: the inner loop looks only at the next one, so an entry out of
    // order would block those behind it. Events of a millisecond are applied before its step. The
    // count begins at 0 on each call, which would turn the clock back on a rig that has already
    // run.
    void Run(const std::vector<Event>& events, std::uint32_t until) {
        std::size_t next = 0;
        for (std::uint32_t t = 0; t <= until; ++t) {
            clock.Set(t);
            for (; next < events.size() && events[next].at == t; ++next) Apply(events[next]);
            if (t % TkalAudioRecv::kStepInterval == 0) recv.Step();
        }
    }
};

// Packet `from` arrives at firstAt, and the rest, up to and including `to`, follow at the 100 ms
// pace of their ticks: Stream(5, 0, 2) gives packets 0, 1 and 2 at 5, 105 and 205.
std::vector<Event> Stream(std::uint32_t firstAt, int from, int to) {
    std::vector<Event> events;
    for (int k = from; k <= to; ++k)
        events.push_back({firstAt + 100 * static_cast<std::uint32_t>(k - from), Do::Packet, k});
    return events;
}

std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    // The sort has to be stable: two cases have both Start and SetDelay at 0, and which of them
    // comes first decides whether the delay counts.
    std::stable_sort(all.begin(), all.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return all;
}

std::vector<std::uint32_t> Every100(std::uint32_t first, int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(first + 100 * static_cast<std::uint32_t>(i));
    return out;
}

// An expected time is arrival plus delay, rounded up to the next step: packet 0 arrives at 5, is
// due at 1005 and plays at 1010. With a delay of 500 it is due at 505 and plays at 510.
TEST(kalAudioRecv, PlaysEachPacketOnTheSendersScheduleAfterTheDelay) {
    const std::vector<PlayoutCase> cases = {
        {"the first packet plays 1000 ms after it arrived, never earlier, the next ones 100 ms "
         "apart",
         Join({{{0, Do::Start}}, Stream(5, 0, 2)}), 3000, Every100(1010, 3)},
        {"pause, and resume one second later: nothing of that second plays, later packets do",
         Join({{{0, Do::Start}, {1500, Do::Pause}, {2500, Do::Resume}}, Stream(5, 0, 29)}), 5000,
         [] {
             // Packets 0 to 4 play before the pause at 1500. Packets 5 to 14, queued by then, and
             // 15 to 24, which arrive during the pause, must never come out. Packet 25 arrives at
             // 2505, just after the resume, and opens the second series at 3510.
             auto p = Every100(1010, 5);
             const auto later = Every100(3510, 5);
             p.insert(p.end(), later.begin(), later.end());
             return p;
         }()},
        {"a delay of 500 ms set on a started receiver plays the next packets sooner",
         Join({{{0, Do::Start}, {0, Do::SetDelay, 500}}, Stream(5, 0, 1)}), 3000, Every100(510, 2)},
        {"a delay set before Start has no effect on that start",
         Join({{{0, Do::SetDelay, 500}, {0, Do::Start}}, Stream(5, 0, 1)}), 3000,
         Every100(1010, 2)},
        {"a repeated packet plays once",
         Join({{{0, Do::Start}, {6, Do::Packet, 0}}, Stream(5, 0, 0)}),
         3000,
         {1010}},
        {"nothing plays before Start", Stream(5, 0, 3), 3000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecvRig rig;
        rig.Run(c.events, c.until);
        EXPECT_EQ(rig.played, c.played);
        if (!c.played.empty()) {
            EXPECT_TRUE(rig.recv.HasAudioData());
            // 1600 samples of 16 bits are 3200 bytes, so this checks that each chunk reported by
            // the callback also reached the output device.
            EXPECT_EQ(rig.devices.played.size(), c.played.size() * 3200) << "100 ms of PCM each";
        }
    }
}

TEST(kalAudioRecv, ReportsThePlaybackLevelEvery100MsButNeverForTheOwnStream) {
    RecvRig other;
    other.Run(Join({{{0, Do::Start}}, Stream(5, 0, 9)}), 2500);
    ASSERT_FALSE(other.volumes.empty());
    // The ten packets play from 1010 to 1910 but the run lasts until 2500, so about 15 reports are
    // due, at 1010, 1110 and on to 2410. The later ones fall after the last packet, and the loop
    // below expects a level above 20 from them too.
    EXPECT_GE(other.volumes.size(), 14u) << "every 100 ms from the first packet played on";
    EXPECT_LE(other.volumes.size(), 16u);
    // The coder's first milliseconds are silent; from the second packet on the tone is heard.
    for (std::size_t i = 1; i < other.volumes.size(); ++i)
        EXPECT_GT(other.volumes[i], 20) << "a tone at 12000 of 32767, level " << i;

    RecvRig self;
    self.Run(Join({{{0, Do::StartSelf}}, Stream(5, 0, 9)}), 2500);
    EXPECT_TRUE(self.volumes.empty());

    RecvRig silent;
    silent.Run({{0, Do::Start}}, 2500);
    EXPECT_TRUE(silent.volumes.empty()) << "nothing while no packet has played";
}

TEST(kalAudioRecv, StopFreesTheStreamAndEveryStartIsAFreshOne) {
    RecvRig rig;
    rig.Run(Join({{{0, Do::Start}}, Stream(5, 0, 3)}), 1200);
    // Packets 0 and 1 have played, at 1010 and 1110; 2 and 3, due at 1205 and 1305, are still
    // queued when Stop comes.
    ASSERT_EQ(rig.played.size(), 2u);
    rig.recv.Stop();
    EXPECT_FALSE(rig.recv.HasAudioData());
    EXPECT_FALSE(rig.recv.Started());
    EXPECT_EQ(rig.recv.Cache().Count(), 0u) << "the queued packets are gone";
    const auto p = VoicePacket(9);
    EXPECT_EQ(rig.recv.Add(p.data(), p.size()), -1);

    rig.clock.Set(50000);
    rig.recv.Start(7, "friend", false, 0, 0);
    // Packet 9 would have been due at 1905 on the time base of the first run. On a new one it is
    // due 1000 ms after this Add, at 51000, so the step at 50990 must play nothing.
    EXPECT_EQ(rig.recv.Add(p.data(), p.size()), 0) << "a new time base for the same ticks";
    rig.clock.Set(50990);
    rig.recv.Step();
    EXPECT_EQ(rig.played.size(), 2u);
    rig.clock.Set(51000);
    rig.recv.Step();
    EXPECT_EQ(rig.played.size(), 3u);
}

TEST(kalAudioRecv, CountsThePacketsOfARunThatNeverPlayed) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint32_t, int>> arriving;  // (when, packet number)
        std::uint32_t lost;
    };
    // A gap counts when a later packet plays: after 0, 1, 3, 4 and 7, packets 2, 5 and 6 are
    // missing. In the row with the late packet 1, playing 2 counts the gap; when 1 and 3 then
    // follow, the count must go on from 2, or 2 would be counted as missing as well.
    const std::vector<Case> cases = {
        {"none missing", {{5, 0}, {105, 1}, {205, 2}}, 0},
        {"three missing", {{5, 0}, {105, 1}, {305, 3}, {405, 4}, {705, 7}}, 3},
        {"reordered on the way, in time for its turn", {{5, 0}, {205, 2}, {215, 1}}, 0},
        {"one past its turn plays out of order: counted once as missing",
         {{5, 0}, {205, 2}, {1500, 1}, {1505, 3}},
         1},
        {"a lost first packet is not known", {{105, 1}, {205, 2}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecvRig rig;
        std::vector<Event> events{{0, Do::Start}};
        // Nothing sorts these events before Run, so each row lists its arrivals in time order,
        // even where the packet numbers are not.
        for (const auto& [at, k] : c.arriving) events.push_back({at, Do::Packet, k});
        rig.Run(events, 3000);
        EXPECT_EQ(rig.recv.LostPackets(), c.lost);
    }
}

TEST(AudioReceive, OpensOnceClosesOnceAndPlaysOnlyWhatItAccepts) {
    FakeDevices devices;
    TAudioReceive receive(devices.Backends());
    EXPECT_EQ(receive.Close(), -1);
    ASSERT_EQ(receive.SetFormat(TAudioConfig::kVoiceFormat), 0);
    EXPECT_EQ(receive.Open(), 0);
    EXPECT_EQ(receive.Open(), -1);
    ASSERT_TRUE(devices.sink && devices.sink->IsOpen());

    const auto p = VoicePacket(0);
    receive.Play(p.data(), p.size());
    EXPECT_TRUE(devices.played.empty()) << "data not accepted yet";
    receive.SetAcceptData(true);
    receive.Play(p.data(), p.size() - 1);
    EXPECT_TRUE(devices.played.empty()) << "a packet shorter than its length field";
    receive.Play(p.data(), p.size());
    EXPECT_EQ(devices.played.size(), 3200u);
    EXPECT_TRUE(receive.LevelSamples());

    EXPECT_EQ(receive.Close(), 0);
    EXPECT_FALSE(devices.sink->IsOpen());
    EXPECT_EQ(receive.Close(), -1);

    // An empty format text is MPEG Layer-3: its decoder opens the output for 22050 Hz mono.
    FakeDevices mp3Devices;
    TAudioReceive mp3(mp3Devices.Backends());
    ASSERT_EQ(mp3.SetFormat(""), 0);
    EXPECT_EQ(mp3.Config().Format().FormatTag, 0x0055);
    ASSERT_EQ(mp3.Open(), 0);
    ASSERT_TRUE(mp3Devices.sink && mp3Devices.sink->IsOpen());
    EXPECT_EQ(mp3Devices.sink->Format().SampleRate, 22050);
    EXPECT_EQ(mp3Devices.sink->Format().Channels, 1);
}

}  // namespace
}  // namespace kal
