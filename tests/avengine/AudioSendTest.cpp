/*
 * Tests the sending side of voice, from its building blocks (packet header, format texts, level)
 * up to the path from microphone to packet. SendRig pushes a sine tone into a fake capture source;
 * the sender gathers it into 100 ms frames, codes each one and hands the packet to a callback,
 * which stores it for the tests to parse. Time moves only when the rig advances its clock. The
 * last two tests drive TAudioSender directly, where a single push can hold many frames.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "avengine/AudioLevel.h"
#include "avengine/AudioSend.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"

namespace kal {
namespace {

using test::FakeClock;
using test::FakeDevices;
using test::Sine;

TEST(AudioPackHeader, LaysOutMagicSequenceTickAndLengthBeforeTheData) {
    const std::uint8_t data[2] = {0xAA, 0xBB};
    const auto packet = TAudioPackHeader::Packet(7, 0x01020304, data);
    // Four little-endian fields of 4 bytes, 16 in all: the magic, sequence 7, tick 0x01020304
    // stored as 4, 3, 2, 1, and length 2, which counts the data without the header.
    EXPECT_EQ(packet, (std::vector<std::uint8_t>{0x06, 0x27, 0, 0, 7, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0,
                                                 0, 0xAA, 0xBB}));
    auto stamped = packet;
    // Writes the tick into a finished packet in place; sequence and length must come through
    // unchanged.
    TAudioPackHeader::SetTick(stamped.data(), 0xA0B0C0D0);
    const auto header = TAudioPackHeader::Parse(stamped);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Seq, 7u);
    EXPECT_EQ(header->Tick, 0xA0B0C0D0u);
    EXPECT_EQ(header->Length, 2u);
}

struct FormatCase {
    std::string text;
    TWaveFormat expected;
};

TEST(AudioConfig, TurnsFormatTextsIntoWaveFormats) {
    // What an unreadable text falls back to: 2 channels of 16 bits make 4 bytes per sample frame,
    // and 44100 of those a second make 176400 bytes.
    const TWaveFormat pcmStereo{1, 2, 44100, 176400, 4, 16, {}};
    const std::vector<FormatCase> cases = {
        {"AQQBAIA+AACgDwAAQAACAAAA", {0x0401, 1, 16000, 4000, 64, 2, {}}},
        {"", {0x0055, 1, 22050, 4000, 1, 0, {1, 0, 2, 0, 0, 0, 0x68, 0, 1, 0, 0x71, 5}}},
        {"not a format", pcmStereo},
        {"AQQBAIA+AACgDwAAQAACAA==", pcmStereo},   // one byte short of the record
        {"AQQBAIA+AACgDwAAQAACAAEA", pcmStereo},   // claims an extra byte it lacks
        {"AQQBAIA+AACgDwAAQAACAAAA=", pcmStereo},  // not a whole number of groups
        {"AQQBAIA+AACg*wAAQAACAAAA", pcmStereo},   // outside the alphabet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TAudioConfig config;
        config.SetFormatText(c.text);
        EXPECT_EQ(config.Format(), c.expected);
        // An unreadable text is kept as it was given although the format falls back to PCM; only
        // the empty text is replaced.
        EXPECT_EQ(config.FormatText(), c.text.empty() ? TAudioConfig::kMp3Format : c.text);
        EXPECT_EQ(config.InDevice, TAudioConfig::kWaveMapper);
    }
    // Picked by position, so the MP3 row has to stay second: its 12 extra bytes must survive the
    // way to bytes and back.
    EXPECT_EQ(TWaveFormat::Parse(cases[1].expected.Bytes()), cases[1].expected);
}

TEST(AudioLevel, IsThePeakOfTheFirst32SamplesScaledTo15000) {
    struct Case {
        std::vector<std::int16_t> samples;
        int level;
    };
    std::vector<std::int16_t> quietHead(64, 10);
    quietHead[40] = 30000;  // beyond the first 32: not looked at
    // The level is peak * 100 / 15000, rounded down: 300 gives 2, and a peak of 10 gives 0. The
    // magnitude of -32768 does not fit into 16 bits, so it has to be taken in a wider type to give
    // 218.
    const std::vector<Case> cases = {
        {{}, 0},         {{150, -300, 75}, 2}, {{0, -15000}, 100},
        {{30000}, 200},  // not capped at 100
        {{-32768}, 218}, {quietHead, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioLevel(c.samples), c.level);
}

// The microphone as the sender drives it: PCM pushed in pieces of any size, on a fake clock.
struct SendRig {
    FakeClock clock{5000};
    FakeDevices devices;
    TkalAudioSend send{devices.Backends(), clock};
    std::vector<std::vector<std::uint8_t>> packets;
    std::int64_t samples = 0;

    SendRig() {
        send.OnAudioData = [this](const std::uint8_t* p, std::size_t size) {
            packets.emplace_back(p, p + size);
        };
    }
    // `ms` of a 440 Hz tone in 30 ms pieces, the clock moving along.
    void Speak(int ms) {
        // At 16 samples per ms a full piece has 480 samples, which does not divide a frame of
        // 1600. The fourth piece completes the first frame, and the sender has to carry its last
        // 20 ms over into the next one.
        for (int done = 0; done < ms; done += 30) {
            const int piece = std::min(30, ms - done);
            // There is no source without a microphone; the tone position and the clock move on all
            // the same.
            if (devices.source) devices.source->Push(Sine(440, piece * 16, 12000, samples));
            samples += piece * 16;
            clock.Advance(static_cast<std::uint32_t>(piece));
        }
    }
    std::vector<TAudioPackHeader> Headers() const {
        std::vector<TAudioPackHeader> out;
        for (const auto& p : packets) out.push_back(*TAudioPackHeader::Parse(p));
        return out;
    }
};

TEST(kalAudioSend, MakesTenPacketsASecondOfAbout4000BytesNumberedFromZeroWithRisingTicks) {
    SendRig rig;
    rig.send.Start(42, "me", 0x0100007F, 19051);
    ASSERT_TRUE(rig.devices.source && rig.devices.source->Running());
    EXPECT_EQ(rig.devices.source->Format().SampleRate, 16000);
    EXPECT_EQ(rig.devices.source->Format().Channels, 1);
    EXPECT_TRUE(rig.send.HasAudio());
    rig.Speak(1000);

    const auto headers = rig.Headers();
    ASSERT_EQ(headers.size(), 10u);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(headers[i].Magic, TAudioPackHeader::kMagic);
        EXPECT_EQ(headers[i].Seq, i);
        EXPECT_EQ(headers[i].Length, 400u);
        if (i > 0) {
            // Frames fill up during pieces pushed at 5090, 5180, 5270 and 5390 on this clock, 90
            // or 120 ms apart, so a rise can be expected but not an even 100 ms.
            EXPECT_GT(headers[i].Tick, headers[i - 1].Tick);
        }
        bytes += headers[i].Length;
    }
    EXPECT_EQ(bytes, 4000u);
    EXPECT_TRUE(rig.send.DataSeen());
    const auto level = rig.send.LevelSamples();
    ASSERT_TRUE(level);
    EXPECT_EQ(level->size(), static_cast<std::size_t>(TkalAudioSend::kFftLength));
}

TEST(kalAudioSend, EveryStartBeginsAtSequenceZeroAndStopEndsTheCapture) {
    SendRig rig;
    rig.send.Start(42, "me", 0, 0);
    rig.Speak(300);
    rig.send.Stop();
    EXPECT_EQ(rig.devices.sourceStops, 1);
    EXPECT_FALSE(rig.send.DataSeen());
    // Enough sound for three more packets, so a capture that was still being heard would show in
    // the count.
    rig.Speak(300);  // nobody listens now
    ASSERT_EQ(rig.packets.size(), 3u);

    rig.send.Start(42, "me", 0, 0);
    rig.Speak(200);
    const auto headers = rig.Headers();
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[3].Seq, 0u) << "a second start numbers from 0 again";
    EXPECT_EQ(headers[4].Seq, 1u);
    // Only the numbering starts over; ticks keep rising across the restart because they do not
    // begin again with the stream.
    EXPECT_GT(headers[3].Tick, headers[2].Tick);
}

TEST(kalAudioSend, TheMicrophoneSwitchClosesAndReopensTheCaptureKeepingTheNumbering) {
    SendRig rig;
    rig.send.Start(42, "me", 0, 0);
    rig.Speak(200);
    rig.send.Enable(false);
    EXPECT_FALSE(rig.devices.source->Running());
    // These 500 ms would make five packets; none may be sent, and none may use up a number, so the
    // packet after the switch is number 2.
    rig.Speak(500);
    rig.send.Enable(true);
    rig.Speak(100);
    const auto headers = rig.Headers();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[2].Seq, 2u);
}

TEST(kalAudioSend, WithoutAMicrophoneNothingIsSentAndHasAudioIsFalse) {
    SendRig rig;
    // Has to be set before Start, which opens the capture. The sender still becomes active without
    // it, and Enable(true) does not bring a capture about.
    rig.devices.microphone = false;
    rig.send.Start(42, "me", 0, 0);
    EXPECT_TRUE(rig.send.Active());
    EXPECT_FALSE(rig.send.HasAudio());
    rig.send.Enable(true);
    rig.Speak(500);
    EXPECT_TRUE(rig.packets.empty());
    EXPECT_FALSE(rig.send.LevelSamples());
}

TEST(AudioSender, CutsCapturedPcmIntoChunksOfTheChunkRateAndCodesEachFrame) {
    FakeClock clock;
    FakeDevices devices;
    TAudioSender sender(devices.Backends(), clock);
    ASSERT_EQ(sender.SetFormat(TAudioConfig::kVoiceFormat), 0);
    // The chunk rate shapes only what OnPcm gets. One push of 300 ms gives six chunks of 800
    // samples, or 1600 bytes, but three coded frames, each a 16-byte header and 400 bytes of data.
    sender.SetChunksPerSecond(20);  // 50 ms PCM chunks, 100 ms coded frames
    std::vector<std::size_t> chunks;
    std::vector<std::size_t> packets;
    sender.OnPcm = [&](const std::uint8_t*, std::size_t size, int) { chunks.push_back(size); };
    sender.OnAudioOut = [&](const std::uint8_t*, std::size_t size) { packets.push_back(size); };
    ASSERT_EQ(sender.Open(), 0);
    devices.source->Push(Sine(440, 16000 * 3 / 10));
    EXPECT_EQ(chunks, (std::vector<std::size_t>(6, 1600)));
    EXPECT_EQ(packets, (std::vector<std::size_t>(3, 416)));
    EXPECT_EQ(sender.Sequence(), 3u);
}

// An empty format text is MPEG Layer-3: the microphone runs at 22050 Hz mono, each 100 ms frame
// becomes a packet of the encoder's bytes (none while it fills its start-up delay), about 4000
// bytes a second.
TEST(AudioSender, AnEmptyFormatCodesMp3At4000BytesASecond) {
    FakeClock clock;
    FakeDevices devices;
    TAudioSender sender(devices.Backends(), clock);
    ASSERT_EQ(sender.SetFormat(""), 0);
    sender.SetChunksPerSecond(10);
    std::size_t coded = 0;
    int packets = 0;
    sender.OnAudioOut = [&](const std::uint8_t* packet, std::size_t size) {
        const auto header = TAudioPackHeader::Parse({packet, size});
        // A failed ASSERT leaves only this lambda, not the test: that packet goes uncounted and
        // the push carries on.
        ASSERT_TRUE(header);
        EXPECT_GT(header->Length, 0u) << "an empty packet";
        coded += header->Length;
        ++packets;
    };
    ASSERT_EQ(sender.Open(), 0);
    ASSERT_TRUE(devices.source);
    EXPECT_EQ(devices.source->Format().SampleRate, 22050);
    EXPECT_EQ(devices.source->Format().Channels, 1);
    devices.source->Push(Sine(440, 22050 * 2));
    // Two seconds hold 20 frames, and the lower bound allows for two that yield no bytes while the
    // encoder starts up. At 4000 bytes a second about 8000 bytes are due, within the limits below.
    EXPECT_GE(packets, 18);
    EXPECT_LE(packets, 20);
    EXPECT_GT(coded, 6000u);
    EXPECT_LT(coded, 9000u);
}

}  // namespace
}  // namespace kal
