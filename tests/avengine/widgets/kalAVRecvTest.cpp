// The received-stream panel in process against the scripted relay, with a headless own sender
// (the pattern as camera, a 440 Hz tone as microphone) as the friend: the panel's own 10 ms
// timer steps its receivers, the test steps the sender as the main window's timer would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <thread>

#include "avengine/MediaRelayPackets.h"
#include "avengine/kalAVSend.h"
#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/kalAVRecv.h"
#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/RecordingSink.h"
#include "support/ToneAnalysis.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"
#include "tests/avengine/widgets/Frames.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kFriend = 6262;

// Runs both ends on this one thread: each pass steps the sender, then gives Qt up to 5 ms, in
// which the panel's timer can step its receivers. The condition is tested before the clock, so a
// wait that succeeds late still returns true; false means the limit passed first.
template <typename Done>
bool RunUntil(TkalAVSend& send, Done done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        send.Step();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Speakers that keep what they played beyond the receiver's own life.
struct Speakers {
    // Borrowed, since the unique_ptr goes to whoever asked for the output. It is null until the
    // factory first runs and then points at the newest sink.
    RecordingSink* sink = nullptr;
    // Counts the factory's calls, so 0 proves that no audio output was asked for.
    int opened = 0;
    MediaBackends Backends() {
        MediaBackends b;
        // The lambda holds this, so the Speakers must outlive the panel that was given the
        // backends; the tests declare them before the panel.
        b.MakeAudioOutput = [this] {
            auto s = std::make_unique<RecordingSink>();
            sink = s.get();
            ++opened;
            return s;
        };
        return b;
    }
};

TEST(kalAVRecv, ShowsTheFriendsPatternAndPlaysHisToneThroughTheRelay) {
    test::RelayRig relay;
    const std::uint32_t vs = relay.VideoSingle();
    Speakers speakers;
    TkalAVRecv panel(nullptr, speakers.Backends());
    panel.Init({}, 1);
    panel.SetSkin("expanel");
    panel.show();
    TkalAVSend send(test::PatternCameraAndTone());
    send.SetVideoMode(TVideoDispMode::vm176);

    EXPECT_FALSE(panel.Active());
    panel.Start(kFriend, "friend", 0, 0, relay.Ip(), relay.ControlPort(), vs);
    EXPECT_TRUE(panel.Active());
    EXPECT_EQ(panel.UserID(), kFriend);
    EXPECT_EQ(panel.Caption(), QStringLiteral("friend"));
    send.Start(kFriend, "friend", relay.Ip(), relay.ControlPort(), 0, "", vs);

    // Counts passes of the wait, not distinct frames: a picture that stays up for two passes
    // counts twice.
    int readable = 0;
    ASSERT_TRUE(RunUntil(
        send,
        [&] {
            if (panel.FramesShown() > 0 &&
                test::ScaledPatternNumber(panel.ShownPicture(), 176, 144).has_value())
                ++readable;
            // 32000 bytes are 16000 samples of 16 bits, so taking 8000 from the end below stays
            // inside the recording. The sink is tested for null first because the output may not
            // have been opened yet.
            return readable >= 5 && speakers.sink && speakers.sink->Recorded().size() >= 32000;
        }))
        << "frames " << panel.FramesShown() << ", audio "
        << (speakers.sink ? speakers.sink->Recorded().size() : 0);
    EXPECT_EQ(panel.ShownPicture().size(), QSize(136, 112)) << "scaled into the video area";
    int w = 0;
    int h = 0;
    const auto source = panel.Display().SourcePicture(w, h);
    EXPECT_TRUE(ReadPatternNumber(source.data(), w, h).has_value());
    const auto heard = test::Samples16(speakers.sink->Recorded());
    EXPECT_TRUE(test::Dominant({heard.end() - 8000, heard.end()}, 16000, 440));
    EXPECT_GT(panel.Volume(), 0) << "the gauge shows the playback level";

    // Paused, the own stream's way: nothing more is played.
    panel.PauseAudio();
    // Both marks are taken after the pause. Five more frames show that the stream still runs, so
    // an unchanged recording means silence and not a stalled relay.
    const std::size_t before = speakers.sink->Recorded().size();
    const int shown = panel.FramesShown();
    ASSERT_TRUE(RunUntil(send, [&] { return panel.FramesShown() >= shown + 5; }));
    EXPECT_EQ(speakers.sink->Recorded().size(), before);
    panel.ResumeAudio();
    ASSERT_TRUE(RunUntil(send, [&] { return speakers.sink->Recorded().size() > before; }));

    panel.Stop();
    EXPECT_FALSE(panel.Active());
    EXPECT_EQ(panel.UserID(), 0u);
    EXPECT_TRUE(panel.Caption().isEmpty());
    EXPECT_FALSE(panel.kalAudioRecv().Started());
    send.Stop();
    // The leaves arrive on the relay's own time. The result of the wait is not checked here; the
    // exact count on the next line decides.
    relay->WaitUntil([](const test::MediaRelayStats& s) { return s.leaves >= 2; }, 5s);
    EXPECT_EQ(relay->ArrivalsOf(kLeave).size(), 2u) << "the panel's receiver leaves twice";
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(relay->Violations().empty()) << relay->Violations().front();
}

TEST(kalAVRecv, AnAudioOnlyCallShowsNoPictures) {
    test::RelayRig relay;
    const std::uint32_t vs = relay.VideoSingle();
    Speakers speakers;
    TkalAVRecv panel(nullptr, speakers.Backends());
    panel.Init({}, 1);
    TkalAVSend send(test::PatternCameraAndTone());
    panel.Start(kFriend, "friend", 0, 0, relay.Ip(), relay.ControlPort(), vs);
    panel.DisableVideo();
    send.Start(kFriend, "friend", relay.Ip(), relay.ControlPort(), 0, "", vs);
    // Waiting until packets were routed and sound was played gives the two zeros below their
    // meaning: they would also hold if nothing had arrived.
    ASSERT_TRUE(RunUntil(send, [&] {
        return panel.Stream().Routed(1) >= 20 && speakers.sink &&
               speakers.sink->Recorded().size() >= 16000;
    }));
    EXPECT_EQ(panel.FramesShown(), 0);
    EXPECT_EQ(panel.VideoCache().Queued(), 0u);
    panel.Stop();
    send.Stop();
}

// Stop on a running panel clears the caption; on one that never started it must leave the caption
// alone, even when called twice, and open no audio output.
TEST(kalAVRecv, StoppingAPanelThatNeverStartedChangesNothing) {
    Speakers speakers;
    TkalAVRecv panel(nullptr, speakers.Backends());
    panel.Init({}, 1);
    panel.SetCaption("shown");
    panel.Stop();
    panel.Stop();
    EXPECT_FALSE(panel.Active());
    EXPECT_EQ(panel.Caption(), QStringLiteral("shown"));
    EXPECT_EQ(speakers.opened, 0);
}

// The flag is set before Init, which lays the panel out by it, and must still be set afterwards.
TEST(kalAVRecv, TheOwnPanelIsCompactAndKeepsItsFlag) {
    Speakers speakers;
    TkalAVRecv panel(nullptr, speakers.Backends());
    panel.SetIsSelf(true);
    panel.Init({}, 1);
    EXPECT_TRUE(panel.IsSelf());
    EXPECT_EQ(panel.height(), 137);
}

}  // namespace
}  // namespace kal
