/*
 * Drives a TkalVideoSend with a fake camera and a fake clock and checks the chunks it hands to
 * OnVideoData. Film pushes noise pictures into the camera, the sender compresses and cuts them,
 * and the rig's handler stores a copy of each chunk. Frames then joins chunks by frame number so a
 * test can compare whole frames with their headers. The camera exists only while a capture is
 * open, so tests start the sender before they look at it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "avengine/VideoSend.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"

namespace kal {
namespace {

using test::FakeClock;
using test::FakeDevices;

// A picture of noise: it codes large, so a frame leaves as several chunks.
std::vector<std::uint8_t> Noise(int width, int height, std::uint32_t seed) {
    // The generator is seeded by the caller, so a picture is the same in every run. Film passes
    // its loop index, which makes neighbouring pictures differ.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (auto& b : bgr) b = static_cast<std::uint8_t>(rng());
    return bgr;
}

struct SentChunk {
    TVideoPackHeader header;
    std::vector<std::uint8_t> data;
};

// A panel showing the own picture.
struct LocalPanel : TAVLocalReceiver {
    std::vector<TVideoPackHeader> frames;
    void SetLocalSource(bool) override {}
    void AddLocal(const std::uint8_t* frame, std::size_t) override {
        frames.push_back(TVideoPackHeader::Read(frame));
    }
};

struct VideoSendRig {
    FakeClock clock{20000};
    FakeDevices devices;
    TkalVideoSend send{devices.Backends(), clock};
    std::vector<SentChunk> chunks;

    VideoSendRig() {
        // The size covers header and data, so the data runs from kSize to the end. Both are copied
        // here because the pointer is only relied on during the call. The handler captures this,
        // so a rig must stay where it was built.
        send.OnVideoData = [this](const std::uint8_t* c, std::size_t size) {
            chunks.push_back({TVideoPackHeader::Read(c),
                              std::vector<std::uint8_t>(c + TVideoPackHeader::kSize, c + size)});
        };
    }
    // `frames` camera pictures 125 ms apart (the 8 fps the sender takes).
    void Film(int frames, int width, int height) {
        for (int i = 0; i < frames; ++i) {
            // The camera pointer is null when no capture is open; the clock moves on all the same.
            if (devices.camera)
                devices.camera->PushPicture(Noise(width, height, static_cast<std::uint32_t>(i)),
                                            width, height);
            clock.Advance(125);
        }
    }
};

// The chunks of each frame in order, glued back together.
struct GluedFrame {
    TVideoPackHeader header;
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> ticks;
    std::vector<std::size_t> chunkSizes;
};

std::vector<GluedFrame> Frames(const std::vector<SentChunk>& chunks) {
    std::vector<GluedFrame> frames;
    for (const auto& c : chunks) {
        // A change of frame number opens a new frame, so the chunks of one frame must arrive
        // together. Numbers 0, 0, 1, 0 would give three frames and fail the count in the test. The
        // header kept is that of the first chunk; ticks and sizes are kept for each chunk.
        if (frames.empty() || frames.back().header.FrameNo != c.header.FrameNo)
            frames.push_back({c.header, {}, {}, {}});
        auto& f = frames.back();
        f.data.insert(f.data.end(), c.data.begin(), c.data.end());
        f.ticks.push_back(c.header.Tick);
        f.chunkSizes.push_back(c.data.size());
    }
    return frames;
}

TEST(kalVideoSend, CutsEveryCompressedFrameIntoStampedChunksOfAtMost1000Bytes) {
    VideoSendRig rig;
    LocalPanel panel;
    rig.send.AddListener(panel);
    rig.send.SetVideoMode(TVideoDispMode::vm320);
    rig.send.Start(42, "me", 0x0100007F, 19051, 0, "");
    ASSERT_TRUE(rig.send.Capturing());
    ASSERT_EQ(rig.devices.camera->Width(), 320);
    rig.Film(12, 320, 240);

    const auto frames = Frames(rig.chunks);
    ASSERT_EQ(frames.size(), 12u);
    ASSERT_EQ(panel.frames.size(), 12u) << "the own picture gets every compressed frame";
    std::uint32_t lastTick = 0;
    int sinceKey = 0;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        const auto& f = frames[n];
        EXPECT_EQ(f.header.FrameNo, n);
        EXPECT_EQ(f.header.Width, 320u);
        EXPECT_EQ(f.header.SizeIndex, 2u);
        EXPECT_EQ(f.data.size(), f.header.FrameLen) << "the chunks carry the whole frame";
        // A length of 2345 gives 3 chunks of 1000, 1000 and 345 bytes. An exact 2000 also gives 3,
        // the last one empty, so a short chunk ends every frame.
        EXPECT_EQ(f.chunkSizes.size(), f.header.FrameLen / 1000 + 1);
        EXPECT_LT(f.chunkSizes.back(), 1000u) << "the last chunk is the short one";
        for (std::size_t i = 0; i + 1 < f.chunkSizes.size(); ++i) EXPECT_EQ(f.chunkSizes[i], 1000u);
        for (std::uint32_t tick : f.ticks) {
            // lastTick is carried from frame to frame, so ticks must rise through the whole stream
            // and not just inside one frame.
            EXPECT_GE(tick, lastTick + 1) << "every chunk a later tick";
            lastTick = tick;
        }
        EXPECT_EQ(panel.frames[n].FrameNo, f.header.FrameNo);
        // After a key frame the next nine count 1 to 9, and the tenth must be a key again. A first
        // frame without a key would count as 1 and pass, which is why frame 0 is checked on its
        // own below.
        sinceKey = f.header.IsKey() ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 10) << "a key frame at least every ten frames";
    }
    EXPECT_TRUE(frames[0].header.IsKey());
    EXPECT_GE(frames[0].chunkSizes.size(), 2u) << "noise codes to more than one chunk";
}

TEST(kalVideoSend, PropertiesReachTheCaptureAtTheNextStart) {
    VideoSendRig rig;
    rig.send.Start(42, "me", 0, 0, 0, "");
    EXPECT_EQ(rig.devices.camera->Width(), 176) << "vm176 by default";
    rig.send.SetVideoMode(TVideoDispMode::vm160);
    rig.send.SetCaptureFrameRate(5);
    EXPECT_EQ(rig.devices.camera->Width(), 176) << "not while capturing";
    rig.send.Stop();
    rig.send.Start(42, "me", 0, 0, 0, "");
    EXPECT_EQ(rig.devices.camera->Width(), 160);
    EXPECT_EQ(rig.devices.camera->FramesPerSecond(), 5);
}

TEST(kalVideoSend, WithoutACameraNoChunksComeAndStopEndsTheFlow) {
    VideoSendRig rig;
    rig.devices.cameras = 0;
    rig.send.Start(42, "me", 0, 0, 0, "");
    EXPECT_TRUE(rig.send.Active());
    EXPECT_FALSE(rig.send.Capturing());
    rig.Film(3, 176, 144);
    EXPECT_TRUE(rig.chunks.empty());

    rig.devices.cameras = 1;
    // Started again with no Stop between: a sender that is active without a camera must pick up
    // the one that has appeared.
    rig.send.Start(42, "me", 0, 0, 0, "");
    rig.Film(2, 176, 144);
    EXPECT_FALSE(rig.chunks.empty());
    rig.send.Stop();
    EXPECT_FALSE(rig.send.Active());
    EXPECT_EQ(rig.devices.camera, nullptr) << "the capture is stopped and freed";
}

TEST(kalVideoSend, PausedCaptureSendsNothingUntilResumed) {
    VideoSendRig rig;
    rig.send.Start(42, "me", 0, 0, 0, "");
    rig.send.Pause();
    rig.Film(3, 176, 144);
    EXPECT_TRUE(rig.chunks.empty());
    rig.send.Resume();
    rig.Film(1, 176, 144);
    EXPECT_FALSE(rig.chunks.empty());
}

}  // namespace
}  // namespace kal
