/*
 * Runs audio sources and a recording sink on a clock that the test moves by hand, so no sound
 * device or real waiting time is involved. A source delivers PCM on its own thread as the clock
 * advances, and Chunks collects it under a lock; the sink reports through a callback when the
 * clock has passed the end of a buffer. Because the work happens on other threads, a test advances
 * the clock, waits for a count, stops the source or closes the sink, and only then compares exact
 * numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/RecordingSink.h"
#include "platform/codec/WavFileSource.h"
#include "support/FakeClock.h"
#include "support/ToneAnalysis.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::FakeClock;
using test::WaitFor;

// What a source delivered, chunk by chunk, and on which threads.
class Chunks {
public:
    // The callback holds a bare pointer to this object, so the source must be stopped before the
    // collector goes away.
    AudioSource::OnPcm Sink() {
        return [this](const std::uint8_t* pcm, std::size_t bytes) {
            std::lock_guard guard(lock_);
            // The bytes are copied because the tests look at them long after the callback has
            // returned.
            chunks_.emplace_back(pcm, pcm + bytes);
            threads_.push_back(std::this_thread::get_id());
            if (closed_) lateCall_ = true;
        };
    }
    std::size_t Count() const {
        std::lock_guard guard(lock_);
        return chunks_.size();
    }
    // Returns as soon as n chunks are there, and more may still follow. An exact count is
    // therefore checked only after Stop.
    bool WaitCount(std::size_t n) const {
        return WaitFor([&] { return Count() >= n; });
    }
    std::vector<std::uint8_t> Joined() const {
        std::lock_guard guard(lock_);
        std::vector<std::uint8_t> all;
        for (const auto& c : chunks_) all.insert(all.end(), c.begin(), c.end());
        return all;
    }
    std::vector<std::size_t> Sizes() const {
        std::lock_guard guard(lock_);
        std::vector<std::size_t> sizes;
        for (const auto& c : chunks_) sizes.push_back(c.size());
        return sizes;
    }
    bool OnlyOff(std::thread::id caller) const {
        std::lock_guard guard(lock_);
        for (auto id : threads_)
            if (id == caller) return false;
        // No delivery at all gives false, so a silent source cannot pass for one that used the
        // right thread.
        return !threads_.empty();
    }
    // From now on a delivery is a fault: the source was stopped.
    void Close() {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    bool LateCall() const {
        std::lock_guard guard(lock_);
        return lateCall_;
    }

private:
    // Mutable so that the const readers can lock it as well.
    mutable std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> chunks_;
    std::vector<std::thread::id> threads_;
    bool closed_ = false;
    bool lateCall_ = false;
};

std::filesystem::path TempFile(const std::string& name) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kal_audio_backends_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TEST(ToneSourceTest, DeliversOneChunkPerHundredMillisecondsOfTheClockOnItsOwnThread) {
    // The clock does not start at 0, so a source that counted from 0 and not from Start would have
    // 50 chunks due at once.
    FakeClock clock(5000);
    ToneSource tone(440, 0.5, clock);
    Chunks chunks;
    ASSERT_TRUE(tone.Start(AudioFormat{}, chunks.Sink()));
    // 250 ms hold two full chunks. The 50 ms left over must not be lost: the third chunk is due at
    // 5300, not 100 ms after the second was handed out.
    clock.Advance(250);
    ASSERT_TRUE(chunks.WaitCount(2));
    clock.Advance(50);  // 300: the third
    ASSERT_TRUE(chunks.WaitCount(3));
    tone.Stop();
    chunks.Close();
    EXPECT_EQ(chunks.Sizes(), (std::vector<std::size_t>{3200, 3200, 3200}))
        << "100 ms of 16 kHz 16-bit mono each; none before its time was full";
    EXPECT_TRUE(chunks.OnlyOff(std::this_thread::get_id()));
    // Ten more chunks would be due by now if the source still ran.
    clock.Advance(1000);
    EXPECT_EQ(tone.ChunksDelivered(), 3u);
    EXPECT_FALSE(chunks.LateCall());
}

TEST(ToneSourceTest, AStallIsCaughtUpByAtMostOneSecond) {
    FakeClock clock;
    ToneSource tone(440, 0.5, clock);
    Chunks chunks;
    ASSERT_TRUE(tone.Start(AudioFormat{}, chunks.Sink()));
    clock.Advance(100);
    ASSERT_TRUE(chunks.WaitCount(1));
    // This makes 600 chunks due at once. The source hands out no more than its limit and drops the
    // rest of the time, so a long stall does not end in a flood.
    clock.Advance(60000);
    ASSERT_TRUE(chunks.WaitCount(1 + PacedAudioSource::kMaxCatchUpChunks));
    // One millisecond short of the next chunk, so the count must stay where it is.
    clock.Advance(99);  // the next one falls 100 ms after the caught-up time
    tone.Stop();
    EXPECT_EQ(chunks.Count(), 1 + PacedAudioSource::kMaxCatchUpChunks);
}

TEST(ToneSourceTest, TheToneRunsOnAcrossChunksInEveryFormat) {
    struct Case {
        AudioFormat format;
        double frequency;
    };
    const Case cases[] = {
        {{16000, 1, 16}, 440},
        {{44100, 2, 16}, 1000},
        {{8000, 2, 8}, 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.SampleRate);
        FakeClock clock;
        ToneSource tone(c.frequency, 0.5, clock);
        Chunks chunks;
        ASSERT_TRUE(tone.Start(c.format, chunks.Sink()));
        clock.Advance(300);
        ASSERT_TRUE(chunks.WaitCount(3));
        tone.Stop();
        const auto pcm = chunks.Joined();
        const std::size_t width = c.format.BitsPerSample / 8;
        const std::size_t frames = pcm.size() / (width * c.format.Channels);
        // Three chunks of 100 ms are three tenths of a second: 4800 frames at 16000 Hz, 13230 at
        // 44100 and 2400 at 8000.
        ASSERT_EQ(frames, static_cast<std::size_t>(c.format.SampleRate) * 3 / 10);
        for (std::size_t i = 0; i < frames; ++i) {
            // Worked out from the frame's place in the whole recording, so a tone that began anew
            // with each chunk would miss it after the first boundary.
            const double want =
                0.5 * std::sin(2 * std::numbers::pi * c.frequency * i / c.format.SampleRate);
            for (int ch = 0; ch < c.format.Channels; ++ch) {
                // Channels are interleaved: in 16-bit stereo, channel 1 of frame 5 starts at byte
                // (5 * 2 + 1) * 2 = 22.
                const std::size_t at = (i * c.format.Channels + ch) * width;
                // 8-bit samples are unsigned with silence at 128, 16-bit ones are signed and
                // little-endian. The tolerance follows the step size: one 8-bit step is 1/127,
                // about 0.008, hence 0.01.
                const double got =
                    width == 1 ? (pcm[at] - 128) / 127.0
                               : static_cast<std::int16_t>(pcm[at] | pcm[at + 1] << 8) / 32767.0;
                ASSERT_NEAR(got, want, width == 1 ? 0.01 : 0.0005) << "sample " << i;
            }
        }
    }
}

TEST(ToneSourceTest, RefusesWhatItCannotGiveAndASecondStart) {
    FakeClock clock;
    Chunks chunks;
    // One fault in each: the sample width, no channels, no rate, too many channels.
    const AudioFormat refused[] = {{16000, 1, 24}, {16000, 0, 16}, {0, 1, 16}, {16000, 9, 16}};
    for (const AudioFormat& f : refused) {
        ToneSource tone(440, 0.5, clock);
        EXPECT_FALSE(tone.Start(f, chunks.Sink()))
            << f.SampleRate << " " << f.Channels << " " << f.BitsPerSample;
    }
    ToneSource tone(440, 0.5, clock);
    // A start refused for want of a callback leaves the source stopped, so the next one succeeds.
    EXPECT_FALSE(tone.Start(AudioFormat{}, nullptr));
    ASSERT_TRUE(tone.Start(AudioFormat{}, chunks.Sink()));
    EXPECT_FALSE(tone.Start(AudioFormat{}, chunks.Sink()));
    tone.Stop();
    // Stopped, it starts again on a fresh schedule.
    clock.Advance(1000);
    // The second that passed while it was stopped is not owed: after 100 ms there is one chunk,
    // not eleven.
    ASSERT_TRUE(tone.Start(AudioFormat{}, chunks.Sink()));
    clock.Advance(100);
    ASSERT_TRUE(chunks.WaitCount(1));
    tone.Stop();
    EXPECT_EQ(chunks.Count(), 1u);
}

TEST(WavFileSourceTest, PlaysTheFileOverAndOver) {
    // 250 ms of 16 kHz mono whose samples count up: every byte says where it came from.
    std::vector<std::uint8_t> data;
    // Low byte first. The values stay below 4000, so no sample turns negative.
    for (int i = 0; i < 4000; ++i) {
        data.push_back(static_cast<std::uint8_t>(i & 0xFF));
        data.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    const auto path = TempFile("count.wav");
    WriteFile(path, WavData::Build(1, 16000, 16, data));

    FakeClock clock;
    WavFileSource source(path.string(), clock);
    Chunks chunks;
    ASSERT_TRUE(source.Start(AudioFormat{}, chunks.Sink())) << source.LastError();
    // 600 ms take 9600 samples from a file of 4000, so it is played twice and then in part. The
    // first wrap falls inside the third chunk, which covers samples 3200 to 4799, so a chunk must
    // be filled from the end and the start of the file together.
    clock.Advance(600);
    ASSERT_TRUE(chunks.WaitCount(6));
    source.Stop();
    const auto samples = test::Samples16(chunks.Joined());
    ASSERT_EQ(samples.size(), 9600u);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], static_cast<double>(i % 4000)) << "sample " << i;
}

TEST(WavFileSourceTest, AFileThatDoesNotFitTheAskedFormatIsRefused) {
    const auto mono8k = TempFile("mono8k.wav");
    WriteFile(mono8k, WavData::Build(1, 8000, 16, std::vector<std::uint8_t>(1600)));
    const auto empty = TempFile("empty.wav");
    WriteFile(empty, WavData::Build(1, 16000, 16, {}));
    const auto junk = TempFile("junk.wav");
    WriteFile(junk, {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A mismatch, a missing file and broken content all make Start return false; only the error
    // text tells them apart.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {mono8k, "the file is not PCM in the asked format"},
        {empty, "the file holds no sound"},
        {junk, "not a RIFF file"},
        {TempFile("missing.wav"), "cannot open " + TempFile("missing.wav").string()},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        WavFileSource source(c.path.string(), clock);
        Chunks chunks;
        EXPECT_FALSE(source.Start(AudioFormat{}, chunks.Sink()));
        EXPECT_EQ(source.LastError(), c.error);
    }
}

TEST(WavDataTest, LoadReadsWithinItsLimit) {
    const auto path = TempFile("limit.wav");
    // 320 bytes are 160 samples, which at 16000 Hz last the 10 ms checked below.
    const auto file = WavData::Build(1, 16000, 16, std::vector<std::uint8_t>(320, 9));
    WriteFile(path, file);
    std::string error;
    const auto wav = WavData::Load(path.string(), file.size(), &error);
    ASSERT_TRUE(wav.has_value()) << error;
    EXPECT_EQ(wav->Data, std::vector<std::uint8_t>(320, 9));
    EXPECT_EQ(wav->DurationMs(), 10);
    // The limit counts the whole file with its header, and a file of exactly that size still
    // loads.
    EXPECT_FALSE(WavData::Load(path.string(), file.size() - 1, &error).has_value());
    EXPECT_EQ(error, "file too large");
}

TEST(RecordingSinkTest, PlaysBuffersOneAfterAnotherAndKeepsEveryByte) {
    FakeClock clock(1000);
    RecordingSink sink(clock);
    // Atomic because the callback changes them on the sink's thread while the test reads them
    // here.
    std::atomic<int> done = 0;
    std::atomic<bool> onCaller = false;
    const auto caller = std::this_thread::get_id();
    sink.OnBufferDone = [&] {
        if (std::this_thread::get_id() == caller) onCaller = true;
        ++done;
    };
    const std::vector<std::uint8_t> tenth(3200, 7);  // 100 ms of 16 kHz 16-bit mono
    sink.Write(tenth.data(), tenth.size());          // closed: nothing
    ASSERT_TRUE(sink.Open(AudioFormat{}));
    EXPECT_FALSE(sink.Open(AudioFormat{}));
    // Each buffer lasts 100 ms and starts where the one before ends, so they are done at 1100,
    // 1200 and 1300 although all were written at 1000.
    for (std::uint8_t b : {1, 2, 3}) {
        const std::vector<std::uint8_t> buffer(3200, b);
        sink.Write(buffer.data(), buffer.size());
    }
    clock.Advance(150);  // 1150: the first played
    ASSERT_TRUE(WaitFor([&] { return done >= 1; }));
    clock.Advance(200);  // 1350: all three
    ASSERT_TRUE(WaitFor([&] { return done >= 3; }));

    // The device ran dry at 1300; a buffer written at 2000 plays from then, not from 1300.
    clock.Set(2000);
    // Starting at 2000, this one is done at 2100. Counted from 1300 it would have been over before
    // it was written.
    sink.Write(tenth.data(), tenth.size());
    clock.Set(2050);
    sink.Write(tenth.data(), tenth.size());  // queued behind it: done at 2200
    // Past the end of the fourth buffer but before that of the fifth.
    clock.Set(2150);
    ASSERT_TRUE(WaitFor([&] { return done >= 4; }));
    // Closing does not play out the queue: the fifth buffer counts as written but never as done.
    sink.Close();
    EXPECT_EQ(done, 4);
    EXPECT_EQ(sink.BuffersWritten(), 5);
    EXPECT_EQ(sink.BuffersDone(), 4);
    EXPECT_FALSE(onCaller);

    // The recording holds what was written, played or not, so the fifth buffer is in it. Buffer n
    // starts at byte n * 3200, counted from 0.
    const auto recorded = sink.Recorded();
    ASSERT_EQ(recorded.size(), 5u * 3200);
    EXPECT_EQ(recorded[0], 1);
    EXPECT_EQ(recorded[3200], 2);
    EXPECT_EQ(recorded[6400], 3);
    EXPECT_EQ(recorded[9600], 7);
    EXPECT_FALSE(sink.IsOpen());
    sink.Write(tenth.data(), tenth.size());
    EXPECT_EQ(sink.Recorded().size(), 5u * 3200) << "closed: ignored";
}

TEST(RecordingSinkTest, ATonePlayedIntoItIsTheToneRecorded) {
    FakeClock clock;
    ToneSource tone(440, 0.5, clock);
    RecordingSink sink(clock);
    ASSERT_TRUE(sink.Open(AudioFormat{}));
    ASSERT_TRUE(tone.Start(AudioFormat{}, [&](const std::uint8_t* pcm, std::size_t bytes) {
        sink.Write(pcm, bytes);
    }));
    // Ten chunks fall due in one jump, which is still within what the source catches up on.
    clock.Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return sink.BuffersWritten() >= 10; }));
    tone.Stop();
    sink.Close();
    const auto samples = test::Samples16(sink.Recorded());
    EXPECT_TRUE(test::Dominant(samples, 16000, 440));
    // The octave above serves as a counter-check that Dominant does not say yes to just anything.
    EXPECT_FALSE(test::Dominant(samples, 16000, 880));
}

}  // namespace
}  // namespace kal
