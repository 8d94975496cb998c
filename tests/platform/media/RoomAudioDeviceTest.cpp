// The chat room's MP3 audio devices on the test binary's private sound server: the block
// microphone and the speakers that pull their buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/codec/PullAudioSink.h"
#include "platform/media/AudioInput.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/PullAudioOutput.h"
#include "platform/media/QtMediaBackends.h"
#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::PulseDaemon;
using test::WaitFor;

// One second is 22050 frames of 2 channels and 2 bytes, 88200 bytes.
const AudioFormat kRoom{22050, 2, 16};
// 2304 bytes are 576 stereo frames of 4 bytes, about 26 ms at 22050 Hz.
constexpr std::size_t kBlock = 2304;

// Gathers the PCM a source delivers and remembers whether a chunk had an unexpected size.
class Heard {
public:
    AudioSource::OnPcm Sink() {
        return [this](const std::uint8_t* pcm, std::size_t bytes) {
            std::lock_guard guard(lock_);
            pcm_.insert(pcm_.end(), pcm, pcm + bytes);
            // Sticky: one chunk of another size marks the whole run, even if later ones fit.
            if (bytes != expected_) odd_ = true;
        };
    }
    // Call this before the source starts: it writes without the lock, and the initial 0 would mark
    // every non-empty chunk as odd.
    void Expect(std::size_t chunk) { expected_ = chunk; }
    std::size_t Bytes() const {
        std::lock_guard guard(lock_);
        return pcm_.size();
    }
    std::vector<double> Samples(int channels) const {
        std::lock_guard guard(lock_);
        return test::Samples16(pcm_, channels);
    }
    // Drops the quiet lead-in, up to the first sample of magnitude 1000 or more; empty when there
    // is none.
    std::vector<double> Sounding(int channels) const {
        auto all = Samples(channels);
        std::size_t first = 0;
        while (first < all.size() && std::abs(all[first]) < 1000) ++first;
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }
    bool Odd() const { return odd_; }

private:
    mutable std::mutex lock_;
    std::vector<std::uint8_t> pcm_;
    std::size_t expected_ = 0;
    std::atomic<bool> odd_ = false;
};

TEST(RoomAudioDevices, TheBlockMicrophoneHandsOver2304ByteBlocksAt22050HzStereo) {
    const MediaBackends backends = QtMediaBackends();
    ASSERT_TRUE(backends.MakeBlockAudioInput);
    auto microphone = backends.MakeBlockAudioInput(kBlock, 17);
    ASSERT_NE(microphone, nullptr) << "the sound server has a microphone";
    Heard heard;
    heard.Expect(kBlock);
    ASSERT_TRUE(microphone->Start(kRoom, heard.Sink()));
    // 88200 is not a multiple of 2304, so the wait ends with the 39th block, at 89856 bytes.
    ASSERT_TRUE(WaitFor([&] { return heard.Bytes() >= 88200; }));  // a second
    microphone->Stop();
    EXPECT_FALSE(heard.Odd()) << "every chunk one block";
    EXPECT_TRUE(test::Dominant(heard.Samples(2), 22050, 440));
}

TEST(RoomAudioDevices, TheSpeakersPullWholeBlocksAndPlayWhatFillGave) {
    std::optional<QAudioDevice> played;
    for (const QAudioDevice& d : MediaDevices::AudioInputs())
        if (d.id() == PulseDaemon::kPlayed) played = d;
    ASSERT_TRUE(played.has_value());
    AudioInput monitor(*played);
    Heard onMonitor;
    const AudioFormat voice{16000, 1, 16};
    onMonitor.Expect(3200);
    // The monitor records before the speakers open, so the start of the tone is caught.
    ASSERT_TRUE(monitor.Start(voice, onMonitor.Sink()));

    const MediaBackends backends = QtMediaBackends();
    ASSERT_TRUE(backends.MakePullAudioOutput);
    auto speakers = backends.MakePullAudioOutput();
    // Sixteen blocks of 2304 bytes hold 36864 bytes, about 418 ms of sound.
    ASSERT_TRUE(speakers->Open(kRoom, kBlock, 16));
    std::atomic<int> fills = 0;
    std::atomic<bool> oddAsk = false;
    std::atomic<bool> onCaller = false;
    const auto caller = std::this_thread::get_id();
    // Counts frames across fills, so the sine runs on without a jump at block borders: the first
    // fill covers 0 to 575 and the second begins at 576.
    std::int64_t t = 0;  // the fill thread's own
    speakers->Start([&](std::uint8_t* block, std::size_t bytes) {
        if (bytes != kBlock) oddAsk = true;
        if (std::this_thread::get_id() == caller) onCaller = true;
        // Steps by one stereo frame of 4 bytes; the condition keeps the last write inside the
        // block.
        for (std::size_t i = 0; i + 4 <= bytes; i += 4, ++t) {
            const auto s = static_cast<std::int16_t>(
                12000 * std::sin(2 * std::numbers::pi * 660 * t / 22050.0));
            // Writes the same sample to left (offset 0) and right (offset 2), low byte first. The
            // cast to unsigned before the shift keeps the bit pattern of negative samples: -2 is
            // 0xFFFE and gives FE, FF.
            for (std::size_t c = 0; c < 4; c += 2) {
                block[i + c] = static_cast<std::uint8_t>(s);
                block[i + c + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
            }
        }
        ++fills;
    });
    ASSERT_TRUE(WaitFor([&] { return onMonitor.Sounding(1).size() >= 16000; }));
    speakers->Close();
    // Read after Close has returned; the comparison at the end of the test would show a fill that
    // came later.
    const int atClose = fills;
    monitor.Stop();
    EXPECT_GE(atClose, 16) << "the device buffer was filled first";
    EXPECT_FALSE(oddAsk) << "every ask one whole block";
    EXPECT_FALSE(onCaller) << "the device's own thread pulls";
    // The rival frequencies include 330 and 1320, the octaves of 660, where the tone would land if
    // it played at half or double speed.
    EXPECT_TRUE(test::Dominant(onMonitor.Sounding(1), 16000, 660, {440, 330, 880, 1320}));
    EXPECT_EQ(fills, atClose) << "Close joined: nothing is pulled after it";
}

}  // namespace
}  // namespace kal
