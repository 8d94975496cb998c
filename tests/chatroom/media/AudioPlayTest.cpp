// The chat room's MP3 playback on fake speakers that ask for one 2304-byte buffer at a time,
// and a fake clock for the start, playout and level timers.
#include <gtest/gtest.h>

#include <vector>

#include "chatroom/media/AudioPlay.h"
#include "chatroom/media/kalAudioRecv.h"
#include "support/FakeClock.h"
#include "tests/chatroom/media/RoomAudioFakes.h"

namespace kal::room {
namespace {

using kal::test::FakeClock;
using kal::test::Silent;

// The packets are encoded once and shared by the tests, so a test copies one before changing it.
// Players that write from the start of this list decode the same stream, which lets their buffers
// be compared byte for byte.
const std::vector<std::vector<std::uint8_t>>& Packets() {
    static const auto packets = kal::test::Mp3Packets(120);
    return packets;
}

// The clock and the speakers are declared before the player because members are built in that
// order and the player is made from both. It opens at clock 10000, the zero point for At().
struct Player {
    FakeClock clock{10000};
    kal::test::FakeSpeakers speakers;
    TAudioPlay play{speakers.Backends(), clock};
    // Runs on across calls to Write, so the decoder receives the stream in order without repeats.
    // Going past the last packet throws from at() and doesn't wrap round.
    std::size_t next = 0;

    Player() { EXPECT_TRUE(play.Open()); }
    void Write(int packets) {
        for (int i = 0; i < packets; ++i, ++next) {
            const auto& p = Packets().at(next);
            play.Write(p.data(), p.size());
        }
    }
    // Jumps straight to the given time and steps once. The argument counts from Open, not from the
    // previous call: At(500) sets the clock to 10500.
    void At(std::uint32_t sinceOpen) {
        clock.Set(10000 + sinceOpen);
        play.Step();
    }
    // Starts playback and lets the device take its 16 silent buffers.
    void StartPlaying() {
        // Needs at least two frames written beforehand, otherwise this tick starts nothing and the
        // assertion fails. A failed ASSERT leaves only this helper, and the calling test runs on.
        At(500);
        ASSERT_TRUE(speakers.sink->Started());
        // Using up the silent lead here means that the caller's next Ask() is the first one
        // answered by the backlog rules.
        for (int i = 0; i < TAudioPlay::kHeaderSlots; ++i)
            ASSERT_TRUE(Silent(speakers.sink->Ask())) << "lead buffer " << i;
    }
};

TEST(AudioPlay, OpensTheSpeakersAt22050HzStereoWith16BuffersOf2304Bytes) {
    Player p;
    ASSERT_NE(p.speakers.sink, nullptr);
    EXPECT_EQ(p.speakers.sink->Format().SampleRate, 22050);
    EXPECT_EQ(p.speakers.sink->Format().Channels, 2);
    EXPECT_EQ(p.speakers.sink->Format().BitsPerSample, 16);
    // A block is 576 stereo samples of 4 bytes each, about 26 ms at 22050 Hz, so the 16 device
    // blocks hold roughly 418 ms.
    EXPECT_EQ(p.speakers.sink->BlockBytes(), 2304u);
    EXPECT_EQ(p.speakers.sink->DeviceBlocks(), 16);
}

TEST(AudioPlay, EachPacketOfTheSenderDecodesToOneFrameOfTheRing) {
    ASSERT_GE(Packets().size(), 100u) << "the encoder makes packets";
    Player p;
    p.Write(20);
    EXPECT_EQ(p.play.WrittenCount(), 20);
}

// The writes must be listed in rising time order, since the test walks them with a cursor that
// only moves forward.
struct StartRow {
    const char* what;
    std::vector<std::pair<std::uint32_t, int>> writes;  // (ms after Open, packets)
    std::uint32_t notBefore;                            // the last tick that must not start
    std::uint32_t startsAt;                             // 0: never within 3 s
};

// The ticks count from Open, not from the first frame. With frames at 0 and 700 ms, the tick at
// 500 finds one frame and the tick at 1000 finds two, so playback starts at 1000.
TEST(AudioPlay, PlaybackStartsAtTheFirst500MsTickThatFindsTwoFrames) {
    const std::vector<StartRow> rows = {
        {"one frame never starts", {{0, 1}}, 3000, 0},
        {"two frames at once start at the first tick", {{0, 2}}, 499, 500},
        {"the second frame starts at the tick after it", {{0, 1}, {700, 1}}, 999, 1000},
        {"a second frame just before a tick starts it", {{0, 1}, {1499, 1}}, 1499, 1500},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Player p;
        std::size_t w = 0;
        bool started = false;
        std::uint32_t startedAt = 0;
        for (std::uint32_t t = 0; t <= 3000 && !started; ++t) {
            // Packets due at t go in before the step for t, so a tick sees the frames that arrive
            // in its own millisecond.
            for (; w < row.writes.size() && row.writes[w].first == t; ++w)
                p.Write(row.writes[w].second);
            p.At(t);
            if (p.speakers.sink->Started()) {
                started = true;
                startedAt = t;
            }
        }
        // Such a row has run through 3000 ms, the ticks at 500 to 3000 included, without a start.
        // Its notBefore isn't checked.
        if (row.startsAt == 0) {
            EXPECT_FALSE(started);
            continue;
        }
        ASSERT_TRUE(started);
        EXPECT_EQ(startedAt, row.startsAt);
        EXPECT_GT(startedAt, row.notBefore);
    }
}

TEST(AudioPlay, TheDeviceStartsWith16SilentBuffersAndThenPlaysTheRingInOrder) {
    Player p;
    p.Write(4);
    p.StartPlaying();
    EXPECT_EQ(p.play.PlayedCount(), 0) << "the silent lead takes nothing from the ring";
    // Four frames allow exactly three sounding buffers: the backlog is 4, 3 and then 2. A fourth
    // request would find 1 and get silence.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_FALSE(Silent(p.speakers.sink->Ask()));
        EXPECT_EQ(p.play.PlayedCount(), k);
    }
}

// One step of a scenario: write `write` frames, then the device asks for one buffer.
struct BacklogStep {
    int write;
    bool sound;     // the buffer carries a frame (else silence)
    int played;     // played count afterwards
    bool underrun;  // the flag afterwards
};

struct BacklogRow {
    const char* what;
    // Must be at least 2, or StartPlaying() can't start the device.
    int before;  // frames written before playback starts
    std::vector<BacklogStep> steps;
};

// The backlog is the written count less the played count when the device asks. In the second row,
// 2 written and 1 played leave 1, an underrun. Four more writes make 6 - 1 = 5, which plays and
// clears the flag; the 4 left then play on, though 4 was too few while the flag stood.
TEST(AudioPlay, BuffersDoneFollowTheBacklogRules) {
    const std::vector<BacklogRow> rows = {
        {"a backlog of 2 plays; below 2 is silence and an underrun",
         2,
         {{0, true, 1, false}, {0, false, 1, true}, {0, false, 1, true}}},
        {"after an underrun backlogs of 2, 3 and 4 stay silent; the fifth frame resumes",
         2,
         {{0, true, 1, false},
          {0, false, 1, true},
          {1, false, 1, true},  // backlog 2
          {1, false, 1, true},  // 3
          {1, false, 1, true},  // 4
          {1, true, 2, false},  // 5
          {0, true, 3, false}}},
        {"without an underrun a backlog of 2 to 4 plays on",
         4,
         {{0, true, 1, false}, {0, true, 2, false}, {0, true, 3, false}}},
        {"a backlog of 30 plays the next frame", 2, {{28, true, 1, false}, {0, true, 2, false}}},
        {"a backlog of 31 jumps to 15 frames behind the newest",
         2,
         {{29, true, 31 - 15, false}, {0, true, 17, false}}},
        {"a large burst jumps the same way", 2, {{48, true, 50 - 15, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Player p;
        p.Write(row.before);
        p.StartPlaying();
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const auto& step = row.steps[i];
            p.Write(step.write);
            EXPECT_EQ(!Silent(p.speakers.sink->Ask()), step.sound);
            EXPECT_EQ(p.play.PlayedCount(), step.played);
            EXPECT_EQ(p.play.Underrun(), step.underrun);
        }
    }
}

TEST(AudioPlay, TheJumpSkipsTheFramesInBetween) {
    // A burst: frames 1..31 in the ring at once; the device gets frame 16, then 17.
    Player burst;
    // Two frames start playback and 29 more make a backlog of 31, one above the largest that plays
    // on in order. The played count jumps to 31 - 15 = 16.
    burst.Write(2);
    burst.StartPlaying();
    burst.Write(29);
    const auto first = burst.speakers.sink->Ask();
    const auto second = burst.speakers.sink->Ask();

    // The same stream played frame by frame, a frame arriving for every buffer.
    Player steady;
    steady.Write(2);
    steady.StartPlaying();
    std::vector<std::vector<std::uint8_t>> frames;
    // One write per request holds the backlog at 2, so this player neither underruns nor jumps,
    // and frames[k - 1] is frame k of the stream.
    for (int k = 1; k <= 17; ++k) {
        frames.push_back(steady.speakers.sink->Ask());
        steady.Write(1);
    }
    EXPECT_EQ(steady.play.PlayedCount(), 17);
    EXPECT_EQ(first, frames[15]);
    EXPECT_EQ(second, frames[16]);
    EXPECT_NE(first, frames[0]) << "frames 1..15 were skipped";
}

TEST(AudioPlay, PacketsThatCarryNoWholeFramesAreDropped) {
    Player p;
    const auto& one = Packets()[0];
    const auto& two = Packets()[1];
    std::vector<std::uint8_t> headerOnly = TAudioPackHeader::Packet(0, 1000, {});
    ASSERT_EQ(headerOnly.size(), 16u);
    p.play.Write(headerOnly.data(), headerOnly.size());
    EXPECT_EQ(p.play.WrittenCount(), 0) << "a 16-byte packet is ignored";
    EXPECT_EQ(p.play.Level(), 0);

    // Two MP3 frames in one packet, as the encoder may give them: two frames of the ring.
    std::vector<std::uint8_t> both(one.begin() + 16, one.end());
    // Both 16-byte headers are left out, and the joined frames get one new header whose length
    // covers them together.
    both.insert(both.end(), two.begin() + 16, two.end());
    const auto packet = TAudioPackHeader::Packet(0, 1000, both);
    p.play.Write(packet.data(), packet.size());
    EXPECT_EQ(p.play.WrittenCount(), 2);

    // A frame of 384 samples (an MPEG-2 Layer I frame of silence at 22050 Hz stereo) decodes
    // to 1536 bytes: no whole frame of the ring, so nothing enters it.
    std::vector<std::uint8_t> layerOne(68, 0);
    layerOne[0] = 0xFF;
    layerOne[1] = 0xF7;  // MPEG-2, Layer I, no CRC
    layerOne[2] = 0x10;  // 32 kbit/s, 22050 Hz
    {
        // Decoding the frame directly first proves that it is valid and gives 384 samples x 4
        // bytes = 1536. The unchanged count below therefore comes from the size, not from a
        // decoding failure.
        Mp3Handle decoder = CreateMp3Decoder();
        std::vector<std::uint8_t> pcm(176400);
        int extra = 0;
        int length = 0;
        ASSERT_EQ(DecodeMp3Data(decoder, layerOne.data(), 68, pcm.data(), 176400, &extra, &length),
                  0);
        ASSERT_EQ(length, 1536);
        DeleteMp3Decoder(decoder);
    }
    const auto odd = TAudioPackHeader::Packet(0, 1000, layerOne);
    p.play.Write(odd.data(), odd.size());
    EXPECT_EQ(p.play.WrittenCount(), 2);

    // A header whose length runs past the packet is not decoded at all.
    auto cut = one;
    // Only the payload's end is cut off; the header still states the full length. The count stays
    // at the 2 frames written earlier in this test.
    cut.resize(cut.size() - 5);
    p.play.Write(cut.data(), cut.size());
    EXPECT_EQ(p.play.WrittenCount(), 2);
}

TEST(AudioPlay, TheLevelIsThatOfTheLatestDecodedFrame) {
    Player p;
    EXPECT_EQ(p.play.Level(), 0) << "nothing decoded yet";
    p.Write(10);
    EXPECT_GT(p.play.Level(), 20) << "a tone at 12000 of 32767";
    EXPECT_LE(p.play.Level(), 100);
    p.play.Close();
    EXPECT_EQ(p.play.Level(), 0);
}

TEST(AudioPlay, WithoutSpeakersOpenFailsAndNothingIsDecoded) {
    // Player can't be used here, because its constructor expects Open() to succeed.
    FakeClock clock;
    kal::test::FakeSpeakers speakers;
    speakers.present = false;
    TAudioPlay play(speakers.Backends(), clock);
    EXPECT_FALSE(play.Open());
    play.Write(Packets()[0].data(), Packets()[0].size());
    EXPECT_EQ(play.WrittenCount(), 0);
}

// The receiver as a panel owns it.
struct Receiver {
    FakeClock clock{50000};
    kal::test::FakeSpeakers speakers;
    TkalAudioRecv recv{speakers.Backends(), clock};
    std::vector<int> levels;
    Receiver() {
        // The callback holds this object's address, so a Receiver must not be copied or moved once
        // built.
        recv.OnVolumeChange = [this](TkalAudioRecv& sender, int volume) {
            EXPECT_EQ(&sender, &recv);
            levels.push_back(volume);
        };
    }
    // Steps through each millisecond, unlike Player::At(), so that every timer is seen at the
    // moment it falls due.
    void Run(std::uint32_t ms) {
        for (std::uint32_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            recv.Step();
        }
    }
};

TEST(kalAudioRecv, AStartedRemoteSlotReportsLevelZeroEvery100MsUntilAudioArrives) {
    struct Row {
        bool isSelf;
        std::vector<int> levels;
    };
    for (const Row& row : {Row{false, {0, 0, 0}}, Row{true, {}}}) {
        SCOPED_TRACE(row.isSelf ? "own microphone" : "another user");
        Receiver r;
        r.recv.Start(7, row.isSelf, 0x0100007F, 5000);
        r.Run(99);
        EXPECT_TRUE(r.levels.empty());
        // 99 + 201 = 300 ms, which gives a remote slot its reports at 100, 200 and 300. The own
        // slot stays quiet until ReportVolume() calls the callback directly.
        r.Run(201);
        EXPECT_EQ(r.levels, row.levels);
        r.recv.ReportVolume(42);
        EXPECT_EQ(r.levels.back(), 42) << "the own sender's level comes through ReportVolume";
    }
}

TEST(kalAudioRecv, PacketsPlayAfterTheOneSecondBufferAndTheLevelFollows) {
    Receiver r;
    r.recv.Start(7, false, 0, 0);
    r.recv.SetMaxCacheTick(1000);
    for (int i = 0; i < 40; ++i) r.recv.Add(Packets()[i].data(), Packets()[i].size());
    r.Run(990);
    EXPECT_FALSE(r.recv.HasAudioData()) << "still in the jitter buffer";
    EXPECT_EQ(r.recv.Player()->WrittenCount(), 0);
    // This reaches 1590 ms. The packets leave the buffer at about 1000 ms, and the rest is long
    // enough to hold a 500 ms start tick wherever the ticks fall.
    r.Run(600);
    EXPECT_TRUE(r.recv.HasAudioData());
    EXPECT_GE(r.recv.Player()->WrittenCount(), 2);
    EXPECT_TRUE(r.speakers.sink->Started()) << "two frames and a 500 ms tick";
    EXPECT_GT(r.levels.back(), 0);
}

TEST(kalAudioRecv, PauseRefusesPacketsAndStopStartsOver) {
    Receiver r;
    r.recv.Start(7, false, 0, 0);
    r.recv.Pause();
    for (int i = 0; i < 5; ++i) r.recv.Add(Packets()[i].data(), Packets()[i].size());
    // The same span lets packets through after Resume() below, so the silence here is due to the
    // pause and not to the buffer's delay.
    r.Run(1200);
    EXPECT_FALSE(r.recv.HasAudioData());
    EXPECT_TRUE(r.levels.empty()) << "a paused slot reports nothing";
    r.recv.Resume();
    for (int i = 5; i < 10; ++i) r.recv.Add(Packets()[i].data(), Packets()[i].size());
    r.Run(1200);
    EXPECT_TRUE(r.recv.HasAudioData());
    r.recv.Stop();
    EXPECT_FALSE(r.recv.HasAudioData());
    // Player() is null after Stop(), so a caller must fetch and test the pointer again and not
    // keep one from before.
    EXPECT_EQ(r.recv.Player(), nullptr);
    EXPECT_FALSE(r.recv.Active());
}

}  // namespace
}  // namespace kal::room
