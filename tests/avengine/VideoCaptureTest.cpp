/*
 * Drives TVideoCaptureForm with fake devices and a hand-moved clock, and checks which samples
 * become frames and what their headers say. A CaptureRig joins the form to the fakes: StartCapture
 * makes a camera or media source, Push on that source sends one sample through the form, and
 * samples that pass its pause, rate and size checks reach the callback, which records them in the
 * rig. The source pointer is null before a start, after a refused start and after a stop, so a
 * test must start the capture before it pushes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avengine/VideoCapture.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"

namespace kal {
namespace {

using test::FakeClock;
using test::FakeDevices;

// What is kept of a delivered frame: size counts the header too, and firstPixel is the byte right
// behind the header.
struct Captured {
    TVideoPackHeader header;
    std::size_t size;
    std::uint8_t firstPixel;
};

struct CaptureRig {
    // Clock and devices stand before the form because members are built in declaration order and
    // the form's initializer uses both. The start value 1000 is the tick the first frames carry.
    FakeClock clock{1000};
    FakeDevices devices;
    TVideoCaptureForm form{devices.Backends(), clock};
    std::vector<Captured> frames;

    CaptureRig() {
        // The callback holds this, so a rig has to stay where it was built; a copy's form would
        // still report to the old object.
        form.SetOnFrame([this](const std::uint8_t* f, std::size_t size) {
            frames.push_back({TVideoPackHeader::Read(f), size, f[TVideoPackHeader::kSize]});
        });
    }
};

struct ThrottleCase {
    int frameRate;
    std::uint32_t interval;  // ms between two samples
    int samples;
    std::vector<int> accepted;  // which samples came through
};

// The wait counts from the last accepted sample, not from a fixed grid. At 8 fps it is 1000 / 8 =
// 125 ms, so with samples every 40 ms the one at 120 is refused and the one at 160 passes; the
// next must come at 285 or later, which is sample 8 at 320. A gap of exactly 125 ms is enough.
TEST(VideoCaptureForm, TakesAtMostCaptureFrameRateSamplesASecond) {
    const std::vector<ThrottleCase> cases = {
        {8, 40, 13, {0, 4, 8, 12}},  // every 125 ms: every fourth sample
        {8, 100, 7, {0, 2, 4, 6}},  {8, 125, 4, {0, 1, 2, 3}},
        {25, 40, 4, {0, 1, 2, 3}},  {1, 300, 8, {0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameRate << " fps, a sample every " << c.interval);
        CaptureRig rig;
        rig.form.CaptureFrameRate = c.frameRate;
        ASSERT_TRUE(rig.form.StartCapture());
        std::vector<std::uint32_t> sentAt;
        for (int i = 0; i < c.samples; ++i) {
            sentAt.push_back(rig.clock.Now());
            rig.devices.camera->Push();
            rig.clock.Advance(c.interval);
        }
        std::vector<int> accepted;
        // Finds each frame's sample by its tick, which is unique because the clock moves on after
        // every push. A tick that matches no sample would show up as index c.samples.
        for (const auto& f : rig.frames)
            accepted.push_back(static_cast<int>(
                std::find(sentAt.begin(), sentAt.end(), f.header.Tick) - sentAt.begin()));
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(VideoCaptureForm, FramesFromACameraCarryTheTableSizeBehindAFullHeader) {
    CaptureRig rig;
    rig.form.VideoMode = TVideoDispMode::vm176;
    rig.form.DeviceIndex = 0;
    ASSERT_TRUE(rig.form.StartCapture());
    EXPECT_EQ(rig.devices.camera->Width(), 176);
    EXPECT_EQ(rig.devices.camera->Height(), 144);
    EXPECT_EQ(rig.devices.camera->FramesPerSecond(), 8);
    // The zeros leave size and length to the fake, which then sends a whole picture of the
    // capture's size; only the pixel value is chosen here.
    rig.devices.camera->Push(0, 0, 0, 0x77);
    ASSERT_EQ(rig.frames.size(), 1u);
    const auto& h = rig.frames[0].header;
    EXPECT_EQ(h.Magic, 9991u);
    EXPECT_EQ(h.FrameNo, 0u);
    EXPECT_EQ(h.SizeIndex, 1u);
    EXPECT_EQ(h.Width, 176u);
    EXPECT_EQ(h.Height, 144u);
    EXPECT_EQ(h.BitsPerPixel, 24u);
    EXPECT_EQ(h.Tick, 1000u);
    EXPECT_EQ(h.Flags, 0);
    EXPECT_EQ(h.FrameLen, 176u * 144 * 3);
    EXPECT_EQ(h.ChunkLen, 0u);
    EXPECT_EQ(rig.frames[0].size, 37u + 176 * 144 * 3);
    EXPECT_EQ(rig.frames[0].firstPixel, 0x77);
}

struct StartCase {
    std::string name;
    int deviceIndex;
    std::string mediaFile;
    // The size the fake reports for the media file; zero in the rows that name no file.
    int fileWidth;
    int fileHeight;
    bool starts;
    std::uint32_t sizeIndex;  // in the header of the frames, when it starts
    int width;
    int height;
};

TEST(VideoCaptureForm, StartsFromACameraOrAMediaFileOrNotAtAll) {
    const std::vector<StartCase> cases = {
        {"camera 0 at the table size", 0, "", 0, 0, true, 2, 320, 240},
        {"no camera at index 1", 1, "", 0, 0, false, 0, 0, 0},
        {"no camera and no file", -1, "", 0, 0, false, 0, 0, 0},
        {"a media file forces size index 2 with the file's own size", -1, "clip.avi", 200, 150,
         true, 2, 200, 150},
        {"a 640 x 480 file fits", -1, "clip.avi", 640, 480, true, 2, 640, 480},
        {"a media file larger than 640 x 480 does not start", -1, "big.avi", 704, 576, false, 0, 0,
         0},
        {"a file wider than 640 does not start", -1, "wide.avi", 720, 240, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.devices.fileWidth = c.fileWidth;
        rig.devices.fileHeight = c.fileHeight;
        rig.form.VideoMode = TVideoDispMode::vm320;
        rig.form.DeviceIndex = c.deviceIndex;
        rig.form.MediaFile = c.mediaFile;
        EXPECT_EQ(rig.form.StartCapture(), c.starts);
        EXPECT_EQ(rig.form.Capturing(), c.starts);
        if (!c.starts) {
            // Holds for both kinds of refusal: no source was made, or one was made and then given
            // up because its picture is too large.
            EXPECT_EQ(rig.devices.camera, nullptr) << "a source that was made is stopped again";
            continue;
        }
        rig.devices.camera->Push();
        ASSERT_EQ(rig.frames.size(), 1u);
        // A 200 x 150 file also travels under index 2, so a reader must take the picture's size
        // from Width and Height and not look it up by SizeIndex.
        EXPECT_EQ(rig.frames[0].header.SizeIndex, c.sizeIndex);
        EXPECT_EQ(rig.frames[0].header.Width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(rig.frames[0].header.Height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(rig.frames[0].size, 37u + static_cast<std::size_t>(c.width) * c.height * 3);
    }
}

struct SampleCase {
    std::string name;
    int width;
    int height;
    // Length of the pushed sample, set apart from width and height so that the two can disagree.
    std::size_t bytes;
    bool delivered;
};

// The 176 x 144 sample has 76,032 bytes, more than the 57,600 needed, so it is its dimensions and
// not its length that get it dropped.
TEST(VideoCaptureForm, DropsSamplesThatAreShortOrOfAnotherSize) {
    const std::size_t whole = 160 * 120 * 3;
    const std::vector<SampleCase> cases = {
        {"a whole picture", 160, 120, whole, true},
        {"a longer sample: the picture's length is taken", 160, 120, whole + 100, true},
        {"one byte short", 160, 120, whole - 1, false},
        {"a one-byte sample", 160, 120, 1, false},
        {"another size than the capture's", 176, 144, 176 * 144 * 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.form.VideoMode = TVideoDispMode::vm160;
        ASSERT_TRUE(rig.form.StartCapture());
        rig.devices.camera->Push(c.width, c.height, c.bytes);
        EXPECT_EQ(rig.frames.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(rig.frames[0].size, 37u + whole);
        }
    }
}

TEST(VideoCaptureForm, PauseDropsEverySampleAndStopEndsTheSource) {
    CaptureRig rig;
    ASSERT_TRUE(rig.form.StartCapture());
    rig.form.Pause();
    rig.devices.camera->Push();
    EXPECT_TRUE(rig.frames.empty());
    EXPECT_TRUE(rig.form.Capturing()) << "the capture keeps running while paused";
    rig.form.Resume();
    // The clock has not moved since the paused push, so this sample passes only if a dropped one
    // does not use up the 125 ms slot.
    rig.devices.camera->Push();
    EXPECT_EQ(rig.frames.size(), 1u);

    rig.form.StopCapture();
    EXPECT_FALSE(rig.form.Capturing());
    EXPECT_EQ(rig.devices.camera, nullptr);
    EXPECT_EQ(rig.devices.frameSourceStops, 1);
    ASSERT_TRUE(rig.form.StartCapture()) << "capture may be started again";
}

}  // namespace
}  // namespace kal
