// A pushed sink driven as a pulled one: the device's buffers filled at Start, then one Fill for
// every buffer the sink has played.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/codec/PullAudioSink.h"
#include "platform/codec/RecordingSink.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::FakeClock;
using test::WaitFor;

const AudioFormat kRoom{22050, 2, 16};
// 22050 samples x 2 channels x 2 bytes make 88200 bytes a second, so 2304 bytes last about 26 ms;
// the Advance(26) and Advance(52) below stand for one and two blocks.
constexpr std::size_t kBlock = 2304;  // 26 ms at 22050 Hz stereo

TEST(PulledAudioSink, FillsTheDeviceBuffersThenOneBlockPerBlockPlayed) {
    FakeClock clock(1000);
    auto owned = std::make_unique<RecordingSink>(clock);
    // Taken before the move, since owned is null afterwards; it stays valid as long as sink holds
    // the object.
    RecordingSink& recording = *owned;
    PulledAudioSink sink(std::move(owned));
    ASSERT_TRUE(sink.Open(kRoom, kBlock, 4));
    EXPECT_FALSE(sink.Open(kRoom, kBlock, 4)) << "already open";
    std::atomic<int> fills = 0;
    sink.Start([&](std::uint8_t* block, std::size_t bytes) {
        EXPECT_EQ(bytes, kBlock);
        // The first byte of each block carries its fill number, which lets the recording prove the
        // order at the end.
        block[0] = static_cast<std::uint8_t>(++fills);
    });
    // Checked without waiting: the four fills must be complete when Start returns, whereas the
    // later ones are polled for.
    EXPECT_EQ(fills, 4);
    EXPECT_EQ(recording.BuffersWritten(), 4);
    clock.Advance(26);  // the first block has played
    ASSERT_TRUE(WaitFor([&] { return fills == 5; }));
    clock.Advance(52);
    ASSERT_TRUE(WaitFor([&] { return fills == 7; }));
    sink.Close();
    // Long enough for the four blocks still queued to play out, so a refill after Close would show
    // up as an eighth fill.
    clock.Advance(1000);
    const auto pcm = recording.Recorded();
    ASSERT_EQ(pcm.size(), 7 * kBlock);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(pcm[k * kBlock], k + 1) << "in order";
    EXPECT_EQ(fills, 7) << "nothing after Close";
}

// A sink whose buffers are done the moment they are written.
class InstantSink final : public AudioSink {
public:
    bool Open(const AudioFormat&) override { return true; }
    void Write(const std::uint8_t*, std::size_t) override {
        ++writes;
        // Calls back into the owner while its Write is still on the stack. If that led straight to
        // another Fill and Write, the recursion would not end.
        if (OnBufferDone) OnBufferDone();
    }
    void Close() override {}
    int writes = 0;
};

TEST(PulledAudioSink, ASinkThatIsDoneInsideWriteGetsOnlyTheFirstBuffers) {
    auto owned = std::make_unique<InstantSink>();
    InstantSink& instant = *owned;
    PulledAudioSink sink(std::move(owned));
    ASSERT_TRUE(sink.Open(kRoom, kBlock, 16));
    int fills = 0;
    sink.Start([&](std::uint8_t*, std::size_t) { ++fills; });
    EXPECT_EQ(fills, 16);
    EXPECT_EQ(instant.writes, 16);
}

TEST(PulledAudioSink, NothingOpensWithoutASinkOrWithAnEmptyBuffer) {
    EXPECT_FALSE(PulledAudioSink(nullptr).Open(kRoom, kBlock, 16));
    EXPECT_FALSE(PulledAudioSink(std::make_unique<InstantSink>()).Open(kRoom, 0, 16));
    EXPECT_FALSE(PulledAudioSink(std::make_unique<InstantSink>()).Open(kRoom, kBlock, 0));
}

}  // namespace
}  // namespace kal
