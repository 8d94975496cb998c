#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "avengine/SendClient.h"
#include "avengine/VideoPackage.h"
#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/VideoCompress.h"
#include "chatroom/media/kalAVRecv.h"
#include "platform/codec/PatternFrameSource.h"
#include "support/VideoQuality.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"
#include "tests/chatroom/media/PanelFeed.h"

namespace kal::room {
namespace {

using namespace std::chrono_literals;
using test::kHeight;
using test::kWidth;

constexpr std::uint32_t kAlice = 1001;
constexpr std::uint32_t kAliceValue = 4242;  // her media value from the hall
constexpr std::uint32_t kViewerValue = 5151;

// A member's sender without devices or windows: the room's H.264 compressor on the pattern,
// chunks stamped and sent on the video channel through a relay sender registered as user 0,
// which the relay knows by its value.
class HeadlessSender {
public:
    void Start(kal::test::RelayRig& relay) {
        send_.Start(0, relay.Ip(), relay.ControlPort(), kAliceValue);
        compress_.SetVideoMode(static_cast<std::uint8_t>(TVideoDispMode::vm320));
        compress_.Start();
    }
    void Step() { send_.Step(Tick()); }
    bool Registered() const { return send_.Registered(); }
    // One pattern frame, when the compressor's rate lets it through.
    void Film() {
        const auto raw = test::RawPatternFrame(pattern_++, kWidth, kHeight);
        std::size_t len = 0;
        const std::uint8_t* frame = nullptr;
        if (compress_.Compress(raw.data(), raw.size(), len, frame) != 0) return;
        bool more = true;
        for (std::size_t i = 0; more; ++i) {
            std::size_t chunkLen = 0;
            const std::uint8_t* chunk = nullptr;
            if (!split_.Split(frame, len, more, chunkLen, chunk, i)) break;
            std::vector<std::uint8_t> stamped(chunk, chunk + chunkLen);
            video_header::Put32(stamped.data() + video_header::kTick, tick_.Next());
            send_.SendData(TkalAVRecv::kVideoChannel, stamped.data(), stamped.size());
        }
    }
    void Stop() {
        compress_.Stop();
        send_.Stop();
    }

private:
    TkalSendUDP send_;
    TVideoCompress compress_;
    TVideoSplitPackage split_;
    TGetTick tick_;
    std::uint32_t pattern_ = 0;
};

// Runs the event loop (the panel's timers) and the sender until `done`, or fails after a
// limit generous enough for a loaded machine.
template <typename Done>
bool RunUntil(HeadlessSender& sender, Done done, bool film) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    auto nextFrame = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        sender.Step();
        if (film && std::chrono::steady_clock::now() >= nextFrame) {
            sender.Film();
            nextFrame += 125ms;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(PanelRelay, APanelShowsAMembersPictureFromTheRelay) {
    kal::test::MediaRelayKnobs knobs;
    knobs.roomMembers = {{kAliceValue, kAlice}, {kViewerValue, 2002}};
    kal::test::RelayRig relay(knobs);
    kal::test::FakeDevices devices;
    TkalAVRecv panel(nullptr, devices.Backends());
    panel.Init("Picture/", 1);
    panel.show();
    panel.Start({kAlice, "alice"}, false, kViewerValue, relay.ControlPort(), relay.Ip());

    HeadlessSender alice;
    alice.Start(relay);
    ASSERT_TRUE(RunUntil(
        alice,
        [&] {
            return alice.Registered() && panel.RecvUDP().State() == TRelayState::Accepted &&
                   !relay->Subscribers().empty();
        },
        false));
    ASSERT_TRUE(RunUntil(
        alice, [&] { return panel.Display()->FramesShown() >= 6; }, true));

    // The picture is the member's pattern, sharp.
    int width = 0;
    int height = 0;
    const auto shown = panel.Display()->SourcePicture(width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const auto number = ReadPatternNumber(shown.data(), width, height);
    ASSERT_TRUE(number);
    const auto source = PatternFrame(*number, width, height);
    EXPECT_GT(kal::test::Psnr(shown.data(), source.data(), source.size()), 30.0);
    EXPECT_TRUE(relay->Violations().empty()) << relay->Violations().front();

    // Stopped, the panel leaves the relay and shows its empty slot.
    panel.Stop();
    EXPECT_TRUE(RunUntil(
        alice, [&] { return relay->Subscribers().empty(); }, false));
    alice.Stop();
    EXPECT_FALSE(panel.Display()->isVisible());
    EXPECT_EQ(panel.NameText(), "当前无人");
}

}  // namespace
}  // namespace kal::room
