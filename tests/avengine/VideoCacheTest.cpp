#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "avengine/VideoCache.h"
#include "platform/codec/PatternFrameSource.h"
#include "tests/support/FakeClock.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

using Chunk = std::vector<std::uint8_t>;

// The sending side on the fake clock: pattern frames through the real compressor and the
// splitter, each chunk stamped with a strictly increasing sender tick.
class Sender {
public:
    explicit Sender(test::FakeClock& clock, int keyInterval = 10)
        : clock_(clock), compress_(clock) {
        compress_.KeyInterval = keyInterval;
        compress_.Start();
    }

    // Source frame `pattern` compressed at the current time (empty when the compressor dropped
    // it).
    std::vector<std::uint8_t> Compressed(std::uint32_t pattern, int width, int height) {
        std::vector<std::uint8_t> raw(TVideoPackHeader::kSize + BgrFrameBytes(width, height));
        TVideoPackHeader h;
        h.SizeIndex = static_cast<std::uint32_t>(
            VideoDispModeOf(width, height).value_or(TVideoDispMode::vm320));
        h.Width = width;
        h.Height = height;
        h.FrameLen = static_cast<std::uint32_t>(BgrFrameBytes(width, height));
        h.Write(raw.data());
        DrawPatternFrame(pattern, width, height, raw.data() + TVideoPackHeader::kSize);
        std::size_t len = 0;
        const std::uint8_t* frame = nullptr;
        if (compress_.Compress(raw.data(), raw.size(), len, frame) != 0) return {};
        return {frame, frame + len};
    }

    // Its chunks (none when the compressor dropped it).
    std::vector<Chunk> Frame(std::uint32_t pattern, int width, int height) {
        const auto frame = Compressed(pattern, width, height);
        if (frame.empty()) return {};
        return Split(frame.data(), frame.size());
    }

    std::vector<Chunk> Split(const std::uint8_t* frame, std::size_t len) {
        std::vector<Chunk> chunks;
        bool more = true;
        for (std::size_t i = 0; more; ++i) {
            std::size_t chunkLen = 0;
            const std::uint8_t* chunk = nullptr;
            if (!split_.Split(frame, len, more, chunkLen, chunk, i)) break;
            Chunk c(chunk, chunk + chunkLen);
            tick_ = std::max(tick_ + 1, clock_.Now());
            video_header::Put32(c.data() + video_header::kTick, tick_);
            chunks.push_back(std::move(c));
        }
        return chunks;
    }

private:
    test::FakeClock& clock_;
    TVideoCompress compress_;
    TVideoSplitPackage split_;
    std::uint32_t tick_ = 0;
};

struct Shown {
    std::uint32_t at = 0;
    bool picture = false;
    std::uint32_t frameNo = 0;
    int width = 0, height = 0;
    bool key = false;
    std::optional<std::uint32_t> pattern;  // read back from the picture
    double psnr = 0;                       // against the source frame of that number
};

class VideoCacheTest : public ::testing::Test {
protected:
    VideoCacheTest() {
        cache.SetMaxCacheTick(2000);
        cache.SetOnFrame(
            [this](const std::uint8_t* data, std::size_t size) { Record(data, size); });
        cache.Start();
    }

    void Record(const std::uint8_t* data, std::size_t size) {
        Shown s;
        s.at = clock.Now();
        s.picture = data != nullptr;
        if (data) {
            const auto h = TVideoPackHeader::Read(data);
            s.frameNo = h.FrameNo;
            s.width = static_cast<int>(h.Width);
            s.height = static_cast<int>(h.Height);
            s.key = h.IsKey();
            EXPECT_EQ(size, TVideoPackHeader::kSize + BgrFrameBytes(s.width, s.height));
            const std::uint8_t* picture = data + TVideoPackHeader::kSize;
            s.pattern = ReadPatternNumber(picture, s.width, s.height);
            if (s.pattern) {
                const auto source = PatternFrame(*s.pattern, s.width, s.height);
                s.psnr = test::Psnr(source.data(), picture, source.size());
            }
        }
        shown.push_back(s);
    }

    void Add(const std::vector<Chunk>& chunks) {
        for (const auto& c : chunks) EXPECT_GE(cache.Add(c.data(), c.size()), 0);
    }

    // Steps the playout every `step` ms until `until`.
    void RunUntil(std::uint32_t until, std::uint32_t step = TVideoCache::kStepMs) {
        while (clock.Now() < until) {
            clock.Advance(std::min(step, until - clock.Now()));
            cache.Step();
        }
    }

    std::vector<Shown> Pictures() const {
        std::vector<Shown> p;
        std::copy_if(shown.begin(), shown.end(), std::back_inserter(p),
                     [](const Shown& s) { return s.picture; });
        return p;
    }

    test::FakeClock clock{50000};
    TVideoCache cache{clock};
    std::vector<Shown> shown;
};

// The first chunk of a stream is released exactly the delay after it arrived, never earlier;
// the chunks behind it follow in the sender's rhythm, one a tick.
TEST_F(VideoCacheTest, TheFirstChunkIsReleased2000msAfterItArrived) {
    Sender sender(clock);
    const std::uint32_t arrival = clock.Now();
    const auto first = sender.Frame(0, 160, 120);
    Add(first);
    clock.Advance(125);
    Add(sender.Frame(1, 160, 120));
    const std::size_t queued = cache.Queued();
    RunUntil(arrival + 1999, 1);
    EXPECT_EQ(cache.Queued(), queued);
    EXPECT_TRUE(shown.empty());
    RunUntil(arrival + 2000, 1);
    EXPECT_EQ(cache.Queued(), queued - 1);
    // The key frame's chunks carry ticks 1 ms apart: it shows when its last one is out.
    RunUntil(arrival + 2000 + static_cast<std::uint32_t>(first.size()) - 1, 1);
    ASSERT_EQ(Pictures().size(), 1u);
    EXPECT_EQ(shown[0].at, arrival + 2000 + first.size() - 1);
    RunUntil(arrival + 2124, 1);
    EXPECT_EQ(Pictures().size(), 1u);
    RunUntil(arrival + 2125, 1);
    ASSERT_EQ(Pictures().size(), 2u);
    EXPECT_EQ(Pictures()[1].at, arrival + 2125);
}

// Frame sequences and what the panel sees of each frame: a picture, or nothing new (null).
struct SequenceCase {
    const char* what;
    int keyInterval;
    std::vector<std::uint32_t> sent;  // source frames in compressor order (all compressed)
    std::vector<std::uint32_t> fed;   // which of them reach the buffer
    std::vector<bool> pictures;       // per fed frame
};

TEST_F(VideoCacheTest, LossAndKeyWaitSequences) {
    const SequenceCase cases[] = {
        {"a stream joined at delta frames shows from its key frame on",
         3,
         {0, 1, 2, 3, 4},
         {1, 2, 3, 4},
         {false, false, true, true}},
        {"4, 5, 7: at 7 the buffer waits for the next key frame",
         10,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11},
         {true, true, true, true, true, true, false, false, false, true, true}},
        {"no loss: every frame shows",
         4,
         {0, 1, 2, 3, 4, 5},
         {0, 1, 2, 3, 4, 5},
         {true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cache.Stop();
        cache.Start();
        shown.clear();
        Sender sender(clock, c.keyInterval);
        std::map<std::uint32_t, std::vector<Chunk>> frames;
        for (auto n : c.sent) {
            clock.Advance(125);
            frames[n] = sender.Frame(n, 176, 144);
            ASSERT_FALSE(frames[n].empty());
        }
        for (auto n : c.fed) Add(frames[n]);
        RunUntil(clock.Now() + 2000 + 125 * static_cast<std::uint32_t>(c.sent.size()));
        // Only the events of completed frames; the silence after the stream is left out.
        std::vector<bool> seen;
        for (const auto& s : shown) {
            if (seen.size() == c.fed.size()) break;
            seen.push_back(s.picture);
            if (s.picture) {
                EXPECT_EQ(s.pattern, s.frameNo);
            }
        }
        EXPECT_EQ(seen, c.pictures);
    }
}

TEST_F(VideoCacheTest, SilenceRaisesNothingNewOnEveryTickUntilChunksArriveAgain) {
    Sender sender(clock);
    const std::uint32_t start = clock.Now();
    Add(sender.Frame(0, 160, 120));
    RunUntil(start + 2100);
    ASSERT_EQ(shown.size(), 1u);
    const std::uint32_t lastShown = shown[0].at;
    RunUntil(lastShown + 500);
    EXPECT_EQ(shown.size(), 1u);  // 500 ms is not yet a silence
    RunUntil(lastShown + 530);
    // One null for each 3 ms tick past the 500 ms.
    ASSERT_EQ(shown.size(), 1u + 10u);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_FALSE(shown[i].picture);
    // Chunks again: they wait for their time; no more nulls meanwhile.
    clock.Set(start + 3000);
    Add(sender.Frame(1, 160, 120));
    const std::size_t before = shown.size();
    RunUntil(start + 4999);
    EXPECT_EQ(shown.size(), before);
    RunUntil(start + 5002);
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_TRUE(shown.back().picture);
}

// A frame number below the expected one is a sender that started again: its delta frames are
// not decoded over the old stream's pictures; its next key frame shows.
TEST_F(VideoCacheTest, ASenderRestartWaitsForItsKeyFrame) {
    {
        Sender first(clock);
        for (std::uint32_t n = 0; n < 6; ++n) {
            clock.Advance(125);
            Add(first.Frame(n, 176, 144));
        }
    }
    Sender second(clock, 3);
    std::vector<std::vector<Chunk>> frames;
    for (std::uint32_t n = 0; n < 5; ++n) {
        clock.Advance(125);
        frames.push_back(second.Frame(100 + n, 176, 144));
    }
    for (std::size_t n = 1; n < frames.size(); ++n) Add(frames[n]);  // its key frame 0 lost
    RunUntil(clock.Now() + 3000);
    std::vector<std::pair<bool, std::uint32_t>> seen;
    for (const auto& s : shown) seen.emplace_back(s.picture, s.picture ? *s.pattern : 0);
    ASSERT_GE(seen.size(), 10u);
    seen.resize(10);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::uint32_t>>{{true, 0},
                                                                 {true, 1},
                                                                 {true, 2},
                                                                 {true, 3},
                                                                 {true, 4},
                                                                 {true, 5},
                                                                 {false, 0},
                                                                 {false, 0},
                                                                 {true, 103},
                                                                 {true, 104}}));
}

// A chunk whose time lies more than 10 s off the schedule resets the buffer: the queue is
// dropped and a key frame awaited.
TEST_F(VideoCacheTest, AScheduleJumpResetsTheBuffer) {
    Sender sender(clock);
    Add(sender.Frame(0, 160, 120));
    RunUntil(clock.Now() + 2100);
    ASSERT_EQ(Pictures().size(), 1u);
    EXPECT_FALSE(cache.WaitingForKey());
    // The next chunks carry ticks 20 s later than the schedule expects.
    clock.Advance(20000);
    clock.Advance(125);
    Add(sender.Frame(1, 160, 120));
    clock.Set(clock.Now() - 20000);
    cache.Step();
    EXPECT_EQ(cache.Queued(), 0u);
    EXPECT_TRUE(cache.WaitingForKey());
    EXPECT_EQ(cache.ExpectFrame(), -1);
    EXPECT_TRUE(cache.Active());
}

TEST_F(VideoCacheTest, AddRefusesWhatItCannotQueue) {
    Sender sender(clock);
    const auto chunks = sender.Frame(0, 160, 120);
    ASSERT_FALSE(chunks.empty());
    auto at = [&](std::uint32_t tick) {
        Chunk c = chunks[0];
        video_header::Put32(c.data() + video_header::kTick, tick);
        return c;
    };
    auto add = [&](const Chunk& c) { return cache.Add(c.data(), c.size()); };
    EXPECT_EQ(add(at(100)), 0);
    EXPECT_EQ(add(at(300)), 1);
    EXPECT_EQ(add(at(200)), 1);   // sorted in by its tick
    EXPECT_EQ(add(at(200)), -1);  // a tick already queued
    Chunk shortOfItsLength = at(400);
    shortOfItsLength.pop_back();
    EXPECT_EQ(add(shortOfItsLength), -1);
    EXPECT_EQ(cache.Add(chunks[0].data(), 36), -1);
    EXPECT_EQ(cache.Queued(), 3u);
    cache.Stop();
    EXPECT_EQ(cache.Queued(), 0u);
    EXPECT_EQ(add(at(500)), -1);  // not active
}

// The own frames are decoded at once, without delay or queue; a gap in their numbers waits for
// a key frame.
TEST_F(VideoCacheTest, LocalFramesAreShownAtOnce) {
    Sender own(clock, 4);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t n = 0; n < 9; ++n) {
        clock.Advance(125);
        frames.push_back(own.Compressed(n, 176, 144));
        ASSERT_FALSE(frames.back().empty());
    }
    for (std::uint32_t n : {0, 1, 3, 4, 5, 7, 8}) {
        const std::size_t before = shown.size();
        EXPECT_EQ(cache.AddLocal(frames[n].data(), frames[n].size()), 0);
        // The gaps before 3 and 7 wait for the key frames 4 and 8.
        const bool expectPicture = n != 3 && n != 7;
        ASSERT_EQ(shown.size(), before + (expectPicture ? 1 : 0)) << n;
        if (expectPicture) {
            EXPECT_EQ(shown.back().pattern, n);
        }
    }
    // With no handler nothing is decoded.
    cache.SetOnFrame(nullptr);
    EXPECT_EQ(cache.AddLocal(frames[8].data(), frames[8].size()), 0);
}

// The whole path at the sizes the table offers: every picture above 30 dB against its source
// frame; a chunk lost for good leaves nothing new until the next key frame; a new size starts
// again at frame 0 and shows from its key frame.
TEST_F(VideoCacheTest, StreamThroughLossReorderAndASizeChange) {
    Sender sender(clock, 10);
    std::uint32_t lostFrame = 0;
    std::vector<std::vector<Chunk>> sentFrames;
    std::vector<std::pair<int, int>> sizes;
    for (std::uint32_t n = 0; n < 40; ++n) {
        clock.Advance(125);
        const auto size = n < 25 ? std::pair{176, 144} : std::pair{320, 240};
        auto chunks = sender.Frame(n, size.first, size.second);
        ASSERT_FALSE(chunks.empty()) << n;
        // Lose the last chunk of the first frame after 12 that has more than one.
        if (!lostFrame && n >= 12 && chunks.size() > 1) {
            lostFrame = n;
            chunks.pop_back();
        }
        // Arrival order within the frame reversed: the buffer sorts by tick.
        std::reverse(chunks.begin(), chunks.end());
        Add(chunks);
        RunUntil(clock.Now() + 1);
    }
    ASSERT_NE(lostFrame, 0u);
    RunUntil(clock.Now() + 2500);

    std::vector<Shown> events(shown.begin(), shown.end());
    // The silence after the stream ends is not part of it.
    while (!events.empty() && !events.back().picture) events.pop_back();
    std::uint32_t expectNext = 0;
    for (const auto& s : events) {
        if (!s.picture) continue;
        ASSERT_TRUE(s.pattern) << "unreadable picture at " << s.at;
        EXPECT_GT(s.psnr, 30.0) << "source frame " << *s.pattern;
        EXPECT_GE(*s.pattern, expectNext);
        expectNext = *s.pattern + 1;
        const bool second = *s.pattern >= 25;
        EXPECT_EQ(s.width, second ? 320 : 176);
        EXPECT_EQ(s.frameNo, second ? *s.pattern - 25 : *s.pattern);
    }
    // What the panel saw around the loss: the incomplete frame shows nothing at all; the
    // frames up to the next key frame (20) bring nulls; from 20 on, pictures again.
    std::vector<std::uint32_t> pictures;
    for (const auto& s : Pictures()) pictures.push_back(*s.pattern);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t n = 0; n < 40; ++n)
        if (n < lostFrame || n >= 20) expected.push_back(n);
    EXPECT_EQ(pictures, expected);
    const auto nulls =
        std::count_if(events.begin(), events.end(), [](const Shown& s) { return !s.picture; });
    EXPECT_EQ(nulls, static_cast<long>(20 - lostFrame - 1));
    // The new size's first frame is its key frame 0.
    const auto firstLarge =
        std::find_if(events.begin(), events.end(), [](const Shown& s) { return s.width == 320; });
    ASSERT_NE(firstLarge, events.end());
    EXPECT_EQ(firstLarge->frameNo, 0u);
    EXPECT_TRUE(firstLarge->key);
}

// The receive thread adds while the playout steps on this thread and the capture thread shows
// the own frames through the same decoder: every picture handed out is whole and readable.
TEST_F(VideoCacheTest, ReceiveCaptureAndPlayoutThreadsShareTheBuffer) {
    Sender sender(clock, 5);
    std::vector<std::vector<Chunk>> frames;
    for (std::uint32_t n = 0; n < 24; ++n) {
        clock.Advance(125);
        frames.push_back(sender.Frame(n, 160, 120));
    }
    Sender own(clock, 5);
    std::vector<std::vector<std::uint8_t>> ownFrames;
    for (std::uint32_t n = 0; n < 24; ++n) {
        clock.Advance(125);
        ownFrames.push_back(own.Compressed(n, 160, 120));
    }
    clock.Set(0);
    std::atomic<bool> received{false};
    std::thread receive([&] {
        for (const auto& f : frames) Add(f);
        received = true;
    });
    std::thread capture([&] {
        for (const auto& f : ownFrames) cache.AddLocal(f.data(), f.size());
    });
    while (!received || cache.Queued() > 0) {
        clock.Advance(TVideoCache::kStepMs);
        cache.Step();
        std::this_thread::yield();
    }
    receive.join();
    capture.join();
    for (const auto& s : Pictures()) {
        ASSERT_TRUE(s.pattern);
        EXPECT_GT(s.psnr, 30.0);
    }
}

}  // namespace
}  // namespace kal
