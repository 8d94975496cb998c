/*
 * Plays small generated clips and synthetic pictures through two frame sources and checks which
 * numbered pictures arrive, in what order and how intact. A source calls the collector's handler
 * on its own thread; the handler reads the number drawn into the picture, rebuilds the reference
 * for that number and records the PSNR between them. The test thread waits until enough pictures
 * are in, stops the source, then locks the collector's mutex and examines the lists.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/codec/MediaFileFrameSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PatternClip.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Collects what a source delivers on its thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> numbers;
    std::vector<double> psnr;
    int width = 0, height = 0;

    // The returned function holds a plain pointer to this object, so the object must stay in place
    // until the last delivery is over.
    FrameSource::OnFrame Handler() {
        return [this](const std::uint8_t* bgr, std::size_t bytes, int w, int h) {
            EXPECT_EQ(bytes, BgrFrameBytes(w, h));
            // An unreadable picture is recorded as 0xffffffff, a number no test expects, so it
            // shows up as a mismatch in the list instead of going missing.
            const auto number = ReadPatternNumber(bgr, w, h).value_or(0xffffffff);
            const auto source = PatternFrame(number, w, h);
            std::lock_guard lock(mutex);
            width = w;
            height = h;
            numbers.push_back(number);
            psnr.push_back(test::Psnr(source.data(), bgr, bytes));
            changed.notify_all();
        };
    }
    // Returns false if fewer than count pictures arrive within 60 seconds. More may have arrived
    // by the time it returns, so count is a lower bound.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return numbers.size() >= count; });
    }
};

class MediaFileFrameSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kal_clip_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir);
    }
    // Runs after the test body's locals are destroyed, so the source is gone before its clip is
    // deleted.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(MediaFileFrameSourceTest, PlaysTheClipInALoopAtItsOwnSize) {
    const auto clip = dir / "clip.avi";
    ASSERT_TRUE(test::WritePatternClip(clip, 176, 144, 6, 25));
    MediaFileFrameSource source(clip.string());
    Received received;
    // The asked size does not apply to a file.
    ASSERT_TRUE(source.Start(320, 240, 8, received.Handler()));
    EXPECT_EQ(source.Width(), 176);
    EXPECT_EQ(source.Height(), 144);
    ASSERT_TRUE(received.WaitFor(14));
    // Stop comes before the lock because the handler takes the same mutex: a Stop that waits for
    // the delivery thread could otherwise never return.
    source.Stop();
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.width, 176);
    EXPECT_EQ(received.height, 144);
    const std::vector<std::uint32_t> twoLoops = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1};
    // Fourteen pictures cover two loops of six and the start of a third. Later ones may arrive
    // before Stop, so only the first 14 are compared.
    EXPECT_EQ(std::vector<std::uint32_t>(received.numbers.begin(), received.numbers.begin() + 14),
              twoLoops);
    for (double p : received.psnr) EXPECT_GT(p, 30.0);
}

// An uncompressed clip plays too: pictures come out as they went in.
TEST_F(MediaFileFrameSourceTest, PlaysUncompressedClips) {
    const auto clip = dir / "raw.avi";
    ASSERT_TRUE(test::WritePatternClip(clip, 160, 120, 3, 25, true));
    MediaFileFrameSource source(clip.string());
    Received received;
    // A size of 0 x 0 is accepted here, whereas the pattern source below refuses a zero width.
    ASSERT_TRUE(source.Start(0, 0, 8, received.Handler()));
    ASSERT_TRUE(received.WaitFor(4));
    source.Stop();
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(std::vector<std::uint32_t>(received.numbers.begin(), received.numbers.begin() + 4),
              (std::vector<std::uint32_t>{0, 1, 2, 0}));
    // The bar is higher than the 30 dB for the compressed clip, as no lossy coding lies in
    // between.
    for (double p : received.psnr) EXPECT_GT(p, 45.0);
}

TEST_F(MediaFileFrameSourceTest, RefusesFilesItCannotPlay) {
    const auto large = dir / "large.avi";
    ASSERT_TRUE(test::WritePatternClip(large, 704, 480, 2, 25, true));
    const auto notVideo = dir / "text.avi";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // source opens it.
    std::ofstream(notVideo) << "not a media file";
    Received received;
    for (const auto& path : {large, notVideo, dir / "missing.avi"}) {
        MediaFileFrameSource source(path.string());
        EXPECT_FALSE(source.Start(320, 240, 8, received.Handler())) << path;
    }
    const auto clip = dir / "clip.avi";
    // The clip is playable, which leaves the null handler as the reason for the refusal.
    ASSERT_TRUE(test::WritePatternClip(clip, 160, 120, 2, 25));
    MediaFileFrameSource source(clip.string());
    EXPECT_FALSE(source.Start(320, 240, 8, nullptr));  // nobody to deliver to
}

TEST(PatternFrameSource, DeliversNumberedFramesOfTheAskedSizeUntilStopped) {
    PatternFrameSource source;
    Received received;
    ASSERT_TRUE(source.Start(160, 120, 50, received.Handler()));
    ASSERT_TRUE(received.WaitFor(5));
    source.Stop();
    std::lock_guard lock(received.mutex);
    const std::size_t count = received.numbers.size();
    EXPECT_EQ(received.width, 160);
    EXPECT_EQ(received.height, 120);
    // Every picture received is checked, however many came before Stop: numbers start at 0 and
    // have no gaps.
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(received.numbers[i], i);
    EXPECT_FALSE(source.Start(0, 120, 8, received.Handler()));
    EXPECT_FALSE(source.Start(160, 120, 8, nullptr));
}

// On a fake clock the source delivers exactly the frames that the time passed accounts for;
// after a long stall it goes on from the present rather than deliver the backlog.
TEST(PatternFrameSource, PacedByItsClock) {
    test::FakeClock clock(1000);
    PatternFrameSource source(clock);
    Received received;
    ASSERT_TRUE(source.Start(160, 120, 8, received.Handler()));
    ASSERT_TRUE(received.WaitFor(1));  // frame 0 is due at the start
    clock.Advance(1000);
    ASSERT_TRUE(received.WaitFor(9));  // 125, 250, ..., 1000
    // At 8 fps a minute would account for 480 frames, yet one comes, numbered 9: numbers count
    // deliveries, not elapsed time. The exact comparison at the end would fail on any backlog.
    clock.Advance(60000);
    ASSERT_TRUE(received.WaitFor(10));
    clock.Advance(125);
    ASSERT_TRUE(received.WaitFor(11));
    source.Stop();
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.numbers, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(PatternFrameSource, NumbersReadBackAndUnclearBlocksReadAsNothing) {
    // 4660 is 0x1234, whose bytes differ, so swapped bytes would read back as another number;
    // 65535 sets all 16 low bits.
    for (std::uint32_t n : {0u, 1u, 255u, 4660u, 65535u}) {
        const auto frame = PatternFrame(n, 176, 144);
        EXPECT_EQ(ReadPatternNumber(frame.data(), 176, 144), n);
    }
    std::vector<std::uint8_t> grey(BgrFrameBytes(176, 144), 128);
    EXPECT_EQ(ReadPatternNumber(grey.data(), 176, 144), std::nullopt);
    EXPECT_EQ(ReadPatternNumber(grey.data(), 16, 8), std::nullopt);  // too small to carry one
    // The bars move with the number.
    EXPECT_NE(PatternFrame(1, 160, 120), PatternFrame(2, 160, 120));
}

}  // namespace
}  // namespace kal
