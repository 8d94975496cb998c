/*
 * Drives the desktop state through its sharer and viewer roles without a real screen or network. A
 * synthetic screen feeds the capture thread, whose frames are stored under a lock, and a test
 * waits for enough of them before it stops the stream and inspects them. The viewer test cuts
 * stored frames into chunks and hands them to a second state. Stopping the sharer first matters,
 * because the stored frames are then read without the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "messenger/peer/DesktopState.h"
#include "tests/support/FakeClock.h"

namespace kal {
namespace {

// A synthetic screen of 160 × 120 at a stride wider than the picture, as X servers give.
class SyntheticScreen final : public DesktopScreen {
public:
    // A line holds 160 × 4 = 640 bytes of picture and 64 of padding, so code that confuses stride
    // with width produces a skewed picture.
    static constexpr int kW = 160, kH = 120, kStride = 704;
    SyntheticScreen() : bits_(static_cast<std::size_t>(kStride) * kH) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                auto* p = bits_.data() + y * kStride + x * 4;
                // The gradients stay within a byte: 159 × 1.5 is cut to 238, and 119 × 2 is 238.
                p[0] = static_cast<std::uint8_t>(x * 1.5);
                p[1] = static_cast<std::uint8_t>(y * 2);
                // Squares of 20 pixels: at x = 25, y = 5 the sum 1 + 0 is odd and gives 220, while
                // its left neighbour square gives 40.
                p[2] = (x / 20 + y / 20) % 2 ? 220 : 40;
            }
    }
    bool Grab() override { return true; }
    const std::uint8_t* Bits() const override { return bits_.data(); }
    int BytesPerLine() const override { return kStride; }
    int Width() const override { return kW; }
    int Height() const override { return kH; }

private:
    std::vector<std::uint8_t> bits_;
};

// Frames the capture thread sent, and a wait for a number of them.
struct SentFrames {
    // Guards both vectors while the capture thread is appending to them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<desktop::FrameHeader> headers;
    bool WaitFor(std::size_t n) {
        std::unique_lock guard(lock);
        // The predicate is checked before sleeping, so frames that arrived earlier count too.
        // After 60 seconds the result is false instead of a hang.
        return changed.wait_for(guard, std::chrono::seconds(60),
                                [&] { return frames.size() >= n; });
    }
    // The returned function keeps a pointer to this object, so sharing has to stop before the
    // object is destroyed. Header and data are stored as copies.
    TReostThread::FrameSender Sender() {
        return [this](const std::uint8_t* h, const std::uint8_t* d, std::size_t total,
                      std::stop_token) {
            std::lock_guard guard(lock);
            headers.push_back(desktop::FrameHeader::Parse(h));
            frames.emplace_back(d, d + total);
            changed.notify_all();
            return true;
        };
    }
};

auto Synthetic() {
    return []() -> std::unique_ptr<DesktopScreen> { return std::make_unique<SyntheticScreen>(); };
}

TEST(DesktopState, SharingSendsNumberedFramesOfTheScreensSizeAndStopJoins) {
    TDesktopState state;
    SentFrames sent;
    ASSERT_TRUE(state.StartSharing(5150, Synthetic(), sent.Sender()));
    EXPECT_EQ(state.Running(), TDesktopState::Role::Sharer);
    EXPECT_EQ(state.Bitmap().width, 160);
    EXPECT_EQ(state.Bitmap().ImageSize(), 160u * 120 * 3);
    ASSERT_TRUE(sent.WaitFor(3));
    state.Stop();
    EXPECT_EQ(state.Running(), TDesktopState::Role::None);
    // More than three frames may have arrived by now; only the first three are checked.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent.headers[i].frame, i);
        EXPECT_EQ(sent.headers[i].secondId, 5150u);
        EXPECT_EQ(sent.headers[i].width, 160u);
        EXPECT_EQ(sent.headers[i].height, 120u);
        EXPECT_EQ(sent.headers[i].total, sent.frames[i].size());
    }
    // A viewer has nothing to build on at the start, so the first frame has to be decodable alone.
    EXPECT_TRUE(desktop::IsKeyFrame(sent.frames[0].data(), sent.frames[0].size()));
}

TEST(DesktopState, OneStreamAtATime) {
    TDesktopState state;
    SentFrames sent;
    test::FakeClock clock;
    ASSERT_TRUE(state.StartSharing(1, Synthetic(), sent.Sender()));
    EXPECT_FALSE(state.StartSharing(1, Synthetic(), sent.Sender()));
    // A running sharer blocks the viewer role as well; only Stop frees the state for either.
    EXPECT_FALSE(state.StartViewing(2, 320, 240, clock, {}));
    state.Stop();
    EXPECT_TRUE(state.StartViewing(2, 320, 240, clock, {}));
    EXPECT_EQ(state.Running(), TDesktopState::Role::Viewer);
}

TEST(DesktopState, AMissingCodecLibraryStartsAStreamThatNeverSends) {
    TDesktopState state("libxvidcore-absent.so.99");
    SentFrames sent;
    // Starting succeeds even without the codec; the failure shows only in CodecOpen and in the
    // absence of frames.
    ASSERT_TRUE(state.StartSharing(1, Synthetic(), sent.Sender()));
    EXPECT_FALSE(state.CodecOpen());
    state.Stop();  // wakes the waiting loop and joins
    EXPECT_TRUE(sent.frames.empty());
}

// The viewer side decodes what the sharer side sent, once per frame; after Stop the handlers
// do nothing.
TEST(DesktopState, TheViewerDecodesTheSharersFrames) {
    TDesktopState sharer, viewer;
    SentFrames sent;
    test::FakeClock clock(1000);
    ASSERT_TRUE(sharer.StartSharing(77, Synthetic(), sent.Sender()));
    ASSERT_TRUE(sent.WaitFor(2));
    sharer.Stop();
    int pictures = 0;
    viewer.OnPicture = [&](int w, int h) {
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        ++pictures;
    };
    ASSERT_TRUE(viewer.StartViewing(77, 160, 120, clock, {}));
    const auto deliver = [&](TDesktopState& state, std::size_t i) {
        desktop::FrameHeader h = sent.headers[i];
        // Fills in the chunk fields before delivery: count is rounded up, and the last chunk
        // carries only the remaining bytes.
        h.count = static_cast<std::uint32_t>((h.total + 1023) / 1024);
        for (h.index = 1; h.index <= h.count; ++h.index) {
            const std::size_t offset = (h.index - 1) * 1024u;
            h.length = static_cast<std::uint32_t>(std::min<std::size_t>(1024, h.total - offset));
            state.HandleFrameChunk(h.Pack().data(), sent.frames[i].data() + offset);
        }
    };
    deliver(viewer, 0);
    deliver(viewer, 1);
    // The repeated frame must not reach OnPicture a second time, so the count stays at 2.
    deliver(viewer, 1);
    EXPECT_EQ(pictures, 2);
    int w = 0, h = 0;
    // The decoded picture has four bytes per pixel, 76'800 in total, unlike the three per pixel of
    // the sharer's Bitmap.
    EXPECT_EQ(viewer.Picture(&w, &h).size(), 160u * 120 * 4);
    viewer.Stop();
    // Late chunks after Stop must neither raise the count nor bring the picture back.
    deliver(viewer, 0);
    EXPECT_EQ(pictures, 2);
    EXPECT_TRUE(viewer.Picture(&w, &h).empty());
}

}  // namespace
}  // namespace kal
