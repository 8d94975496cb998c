/*
 * Checks the media back ends that QtMediaBackends() hands out: that the audio objects are the
 * device classes, which arguments yield a frame source, and what the frames look like. A source
 * pushes frames through a callback into a collector, while the test body polls the collector's
 * count with WaitFor. Once enough have come the test stops the source and inspects the record. The
 * collector locks its lists, so the callback may run on another thread than the polling test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <mutex>
#include <vector>

#include "platform/codec/PatternFrameSource.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/QtMediaBackends.h"
#include "support/PatternClip.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::WaitFor;

// The pattern numbers and sizes of what a frame source delivered.
class Seen {
public:
    // The callback captures this, so the object must outlive the deliveries of the source it is
    // given to.
    FrameSource::OnFrame Sink() {
        return [this](const std::uint8_t* bgr, std::size_t bytes, int width, int height) {
            const auto number = ReadPatternNumber(bgr, width, height);
            std::lock_guard guard(lock_);
            // A frame without a readable number is stored as -1, so numbers_ and sizes_ keep the
            // same length and index.
            numbers_.push_back(number ? static_cast<int>(*number) : -1);
            sizes_.push_back({width, height});
            if (bytes != BgrFrameBytes(width, height)) badLength_ = true;
        };
    }
    std::size_t Count() {
        std::lock_guard guard(lock_);
        return numbers_.size();
    }
    // Returns a copy, so the caller can index it without holding the lock.
    std::vector<int> Numbers() {
        std::lock_guard guard(lock_);
        return numbers_;
    }
    std::vector<std::pair<int, int>> Sizes() {
        std::lock_guard guard(lock_);
        return sizes_;
    }
    bool BadLength() {
        std::lock_guard guard(lock_);
        return badLength_;
    }

private:
    std::mutex lock_;
    std::vector<int> numbers_;
    std::vector<std::pair<int, int>> sizes_;
    bool badLength_ = false;
};

TEST(QtMediaBackendsTest, AudioComesFromTheDefaultMicrophoneAndGoesToTheDefaultSpeakers) {
    const MediaBackends backends = QtMediaBackends();
    auto input = backends.MakeAudioInput();
    ASSERT_NE(dynamic_cast<AudioInput*>(input.get()), nullptr);
    std::atomic<int> chunks = 0;
    ASSERT_TRUE(input->Start({16000, 1, 16}, [&](const std::uint8_t*, std::size_t) { ++chunks; }));
    ASSERT_TRUE(WaitFor([&] { return chunks > 0; }));
    input->Stop();
    auto output = backends.MakeAudioOutput();
    auto* speakers = dynamic_cast<AudioOutput*>(output.get());
    ASSERT_NE(speakers, nullptr);
    EXPECT_FALSE(speakers->IsNullSink());
}

TEST(QtMediaBackendsTest, AVideoSourceIsACameraByPositionOrAFileAndNothingElse) {
    const MediaBackends backends = QtMediaBackends();
    qunsetenv(MediaDevices::kTestCameraVariable);
    // Counted with the variable unset, so the count is also the first position past the list.
    const int cameras = static_cast<int>(MediaDevices::Cameras().size());
    EXPECT_EQ(backends.MakeFrameSource(cameras, ""), nullptr) << "beyond the list";
    EXPECT_EQ(backends.MakeFrameSource(-1, ""), nullptr) << "no position and no file";

    qputenv(MediaDevices::kTestCameraVariable, "pattern");
    auto pattern = backends.MakeFrameSource(cameras, "");
    // Unset before the assertion, which may leave the test early and would otherwise pass the
    // variable on to later tests.
    qunsetenv(MediaDevices::kTestCameraVariable);
    ASSERT_NE(pattern, nullptr) << "the pattern camera follows the real ones";
    Seen seen;
    ASSERT_TRUE(pattern->Start(176, 144, 25, seen.Sink()));
    ASSERT_TRUE(WaitFor([&] { return seen.Count() >= 3; }));
    pattern->Stop();
    EXPECT_EQ(seen.Sizes().front(), (std::pair{176, 144}));
    EXPECT_EQ(seen.Numbers().front(), 0);
    EXPECT_FALSE(seen.BadLength());
}

// The media file of the capture settings plays at its own size, over and over.
TEST(QtMediaBackendsTest, AMediaFileSourceLoopsTheClip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string clip = dir.filePath("clip.avi").toStdString();
    ASSERT_TRUE(test::WritePatternClip(clip, 176, 144, 6, 25));
    auto source = QtMediaBackends().MakeFrameSource(-1, clip);
    ASSERT_NE(source, nullptr);
    Seen seen;
    // The size asked for differs from the clip's 176 x 144 on purpose, so a source that obeyed the
    // request would show.
    ASSERT_TRUE(source->Start(320, 240, 25, seen.Sink()));
    // Fourteen frames cover two rounds of six and two more, so indexes 6 and 12, the starts of
    // rounds two and three, exist.
    ASSERT_TRUE(WaitFor([&] { return seen.Count() >= 14; }));
    source->Stop();
    const auto numbers = seen.Numbers();
    const std::vector<int> firstRound(numbers.begin(), numbers.begin() + 6);
    EXPECT_EQ(firstRound, (std::vector{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(numbers[6], 0) << "after the last frame the clip starts again";
    EXPECT_EQ(numbers[12], 0);
    EXPECT_EQ(seen.Sizes().front(), (std::pair{176, 144})) << "the file's own size";
}

}  // namespace
}  // namespace kal
