// The receiving half of a received-stream panel against the scripted relay: a headless own
// sender (the pattern as camera, a 440 Hz tone as microphone) on one side, the stream receiver
// with a recording sink as speakers and the test's own jitter buffer on the other. The step
// loop stands in for the panel's 10 ms timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "avengine/AVStreamRecv.h"
#include "avengine/MediaRelayPackets.h"
#include "avengine/VideoCache.h"
#include "avengine/VideoPackHeader.h"
#include "avengine/kalAVSend.h"
#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/RecordingSink.h"
#include "support/ToneAnalysis.h"
#include "support/WaitFor.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using namespace std::chrono_literals;
using test::StepUntil;

constexpr std::uint32_t kFriend = 5151;

struct StreamPath {
    test::RelayRig relay;
    TkalAVSend send{test::PatternCameraAndTone()};
    RecordingSink* sink = nullptr;
    TAVStreamRecv recv;
    TVideoCache cache;
    std::vector<std::uint32_t> numbers;  // pattern numbers read from the decoded pictures
    int unreadable = 0;

    StreamPath() : recv(Speakers(), SystemClock::Instance()) {
        recv.SetVideoHandler(
            [this](const std::uint8_t* p, std::size_t size) { cache.Add(p, size); });
        cache.SetOnFrame([this](const std::uint8_t* f, std::size_t) {
            if (!f) return;
            const auto h = TVideoPackHeader::Read(f);
            const auto n = ReadPatternNumber(f + TVideoPackHeader::kSize, static_cast<int>(h.Width),
                                             static_cast<int>(h.Height));
            if (n) {
                numbers.push_back(*n);
            } else {
                ++unreadable;
            }
        });
    }
    MediaBackends Speakers() {
        MediaBackends b;
        b.MakeAudioOutput = [this] {
            auto s = std::make_unique<RecordingSink>();
            sink = s.get();
            return s;
        };
        return b;
    }
    void Step() {
        send.Step();
        recv.Step(Tick());
        cache.Step();
    }
    std::vector<double> Heard() const { return test::Samples16(sink->Recorded()); }
};

TEST(AVStreamRecv, ShowsTheFriendsPatternAndPlaysHisToneThroughTheRelay) {
    StreamPath path;
    const std::uint32_t vs = path.relay.VideoSingle();
    path.cache.SetMaxCacheTick(500);
    path.cache.Start();
    path.recv.Start(kFriend, "friend", 0, path.relay.Ip(), path.relay.ControlPort(), vs);
    ASSERT_TRUE(StepUntil([&] { path.Step(); },
                          [&] { return path.recv.RecvUDP().State() == TRelayState::Accepted; }));
    path.send.SetVideoMode(TVideoDispMode::vm176);
    path.send.Start(kFriend, "friend", path.relay.Ip(), path.relay.ControlPort(), 0, "", vs);
    ASSERT_NE(path.sink, nullptr);
    ASSERT_TRUE(
        StepUntil([&] { path.Step(); },
                  [&] { return path.numbers.size() >= 8 && path.Heard().size() >= 16000; }));
    // The pictures are the sender's frames in their order.
    for (std::size_t i = 1; i < path.numbers.size(); ++i)
        EXPECT_GT(path.numbers[i], path.numbers[i - 1]) << "picture " << i;
    EXPECT_EQ(path.unreadable, 0);
    const auto heard = path.Heard();
    EXPECT_TRUE(test::Dominant({heard.end() - 8000, heard.end()}, 16000, 440))
        << "the speakers carry the friend's 440 Hz";
    EXPECT_GT(path.recv.Routed(TAVStreamRecv::kVideoChannel), 0u);
    EXPECT_GT(path.recv.Routed(TAVStreamRecv::kAudioChannel), 0u);

    path.recv.Stop();
    path.send.Stop();
    EXPECT_FALSE(path.recv.Active());
    EXPECT_FALSE(path.recv.AudioRecv().Started());
    path.relay->WaitUntil([](const test::MediaRelayStats& s) { return s.leaves >= 2; }, 5s);
    EXPECT_EQ(path.relay->ArrivalsOf(kLeave).size(), 2u) << "two leaves from the receiver";
    EXPECT_TRUE(path.relay->Violations().empty()) << path.relay->Violations().front();
}

TEST(AVStreamRecv, TheOwnStreamIsRegisteredButAsksForNothing) {
    StreamPath path;
    path.recv.Start(kFriend, "me", 1, path.relay.Ip(), path.relay.ControlPort(),
                    path.relay.VideoSingle());
    ASSERT_TRUE(StepUntil([&] { path.Step(); },
                          [&] { return path.recv.RecvUDP().State() == TRelayState::Accepted; }));
    EXPECT_EQ(path.recv.RecvUDP().Client()->ChannelMask(), 0u);
    EXPECT_TRUE(path.recv.AudioRecv().IsSelf());
    path.recv.Stop();
}

// Payloads handed in by hand, as the media thread would: channels other than video and audio
// are dropped, a paused audio receiver refuses, and after Stop nothing is passed on.
TEST(AVStreamRecv, TheRouterPassesVideoAndAudioOnlyWhileStarted) {
    StreamPath path;
    std::atomic<int> video{0};
    path.recv.SetVideoHandler([&](const std::uint8_t*, std::size_t) { ++video; });
    const std::uint8_t payload[64] = {};
    path.recv.Route(1, payload, sizeof payload);
    EXPECT_EQ(video.load(), 0) << "nothing before Start";

    path.recv.Start(kFriend, "friend", 0, path.relay.Ip(), path.relay.ControlPort(),
                    path.relay.VideoSingle());
    path.recv.Route(1, payload, sizeof payload);
    path.recv.Route(3, payload, sizeof payload);
    path.recv.Route(0, payload, sizeof payload);
    EXPECT_EQ(video.load(), 1);
    EXPECT_EQ(path.recv.Routed(1), 1u);
    EXPECT_EQ(path.recv.Routed(2), 0u);
    EXPECT_EQ(path.recv.Routed(3), 0u) << "channel 3 is dropped";

    path.recv.PauseAudio();
    EXPECT_TRUE(path.recv.AudioPaused());
    EXPECT_FALSE(path.recv.AudioRecv().Active());
    path.recv.ResumeAudio();
    EXPECT_TRUE(path.recv.AudioRecv().Active());

    path.recv.Stop();
    path.recv.Route(1, payload, sizeof payload);
    EXPECT_EQ(video.load(), 1) << "nothing after Stop";
}

// A payload being delivered on the media thread when Stop begins: Stop returns only after that
// delivery has ended, so the receivers it reaches are never stopped or freed under it.
TEST(AVStreamRecv, StopWaitsForADeliveryInFlight) {
    StreamPath path;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    std::atomic<bool> stopReturned{false};
    bool stopHadReturnedInside = true;
    path.recv.SetVideoHandler([&](const std::uint8_t*, std::size_t) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        stopHadReturnedInside = stopReturned.load();
    });
    path.recv.Start(kFriend, "friend", 0, path.relay.Ip(), path.relay.ControlPort(),
                    path.relay.VideoSingle());
    const std::uint8_t payload[16] = {};
    std::thread media([&] { path.recv.Route(1, payload, sizeof payload); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    std::thread owner([&] {
        path.recv.Stop();
        stopReturned = true;
    });
    // Stop has begun once the relay receiver is down; the delivery then ends.
    while (path.recv.RecvUDP().Active()) std::this_thread::yield();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    media.join();
    owner.join();
    EXPECT_FALSE(stopHadReturnedInside) << "Stop returned while a payload was being delivered";
    EXPECT_TRUE(stopReturned.load());
}

}  // namespace
}  // namespace kal
