// A picture of the room window on a real X server (xvfb) with two members on the public
// microphones, for a person to look at: build/screenshots/room-window-media.png. The own user
// takes slot 0 (11107, 8033) and switches his video on: his panel shows the own camera (the
// test pattern) through the local path; a member on slot 1 sends the pattern from a headless
// room sender through a scripted relay of this test, which the panel of slot 1 watches. Both
// panels must be on the screen with their pictures, as a person would see them.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <cstdlib>

#include "RoomWindowRig.h"
#include "avengine/kalAVSend.h"
#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/media/kalAVRecv.h"
#include "chatroom/panels/control/kalControl.h"
#include "platform/base/Keys.h"
#include "platform/codec/PatternFrameSource.h"
#include "support/XvfbChild.h"
#include "tests/avengine/widgets/Frames.h"
#include "tests/peers/MediaRelay.h"

namespace kal::room::test {
namespace {

constexpr const char* kRoomMediaScreenshotChild = "KAL_ROOM_MEDIA_SCREENSHOT_CHILD";
constexpr std::uint32_t kSinger = 5002;
constexpr std::uint32_t kOwnValue = 31, kSingerValue = 32;

MediaBackends PatternCamera() {
    MediaBackends b;
    b.MakeFrameSource = [](int, const std::string&) {
        return std::make_unique<PatternFrameSource>();
    };
    return b;
}

class RoomMediaScreenshot : public RoomWindowRig {
protected:
    void SetUp() override {
        RoomWindowRig::SetUp();
        Keys::SetFile(KAL_TEST_KEYS);
    }
    void TearDown() override {
        RoomWindowRig::TearDown();
        Keys::SetFile({});
    }

    // 8033: `member` takes public slot `slot` on the relay.
    RoomPacket OnSlot(std::uint32_t member, std::int16_t slot) {
        return Incoming(8033, 44)
            .U32(8, member)
            .U32(16, member)
            .U8(24, 0)
            .U8(25, 1)
            .U16(26, static_cast<std::uint16_t>(slot))
            .U32(28, relay_->Ip())
            .U16(32, relay_->ControlPort())
            .U16(42, 0xFFFF)
            .Take();
    }
    // Where `widget` lies in a grab of the screen's `area`.
    static QImage OnScreen(const QImage& screen, const QRect& area, const QWidget& widget) {
        return screen.copy(QRect(widget.mapToGlobal(QPoint(0, 0)) - area.topLeft(), widget.size()));
    }
    static int ColourCount(const QImage& image) {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
        return static_cast<int>(colours.size());
    }
    static bool ShowsPictures(const TkalAVRecv* panel) {
        return panel && panel->Display() && panel->Display()->FramesShown() > 3;
    }

    std::optional<kal::test::MediaRelay> relay_;
};

TEST_F(RoomMediaScreenshot, TheRoomWindowWithTwoMembersOnTheMicrophones) {
    const QString file = kal::test::ScreenshotDir() + "/room-window-media.png";
    if (!kal::test::IsXvfbChild(kRoomMediaScreenshotChild)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child = kal::test::RunUnderXvfb(
            kRoomMediaScreenshotChild,
            "RoomMediaScreenshot.TheRoomWindowWithTwoMembersOnTheMicrophones");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull()) << file.toStdString();
        EXPECT_GE(shot.width(), 1000);
        return;
    }
    if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) Folders::SetProgramDir(bin);
    kal::test::MediaRelayKnobs knobs;
    knobs.roomMembers = {{kOwnValue, kOwnID}, {kSingerValue, kSinger}};
    relay_.emplace(knobs);
    config_.MediaRegistration = kOwnValue;
    media_ = PatternCamera();
    TfrmChatMulti& w = Joined(0x55);
    w.resize(1100, 680);
    w.move(20, 20);

    // The own user on slot 0, his video switched on.
    room_.Answer(clientPort_, Incoming(11107, 43)
                                  .U32(32, kOwnID)
                                  .U8(36, 1)
                                  .U32(37, relay_->Ip())
                                  .U16(41, relay_->ControlPort())
                                  .Take());
    room_.Answer(clientPort_, OnSlot(kOwnID, 0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.AVSender().Sending() && w.MicPanels[0] && w.MicPanels[0]->Active(); },
        kWaitMs));
    w.ControlPanel->btnVideo->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.AVSender().CapturePaused(); }, kWaitMs));

    // A member on slot 1, sending from elsewhere.
    const auto singer = MakeRoomAVSend(PatternCamera());
    singer->Start(0, "0", relay_->Ip(), relay_->ControlPort(), 0, "", kSingerValue);
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] { singer->Step(); });
    step.start(static_cast<int>(TkalAVSend::kStepInterval));
    room_.Answer(clientPort_, OnSlot(kSinger, 1));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ShowsPictures(w.MicPanels[0]) && ShowsPictures(w.MicPanels[1]); }, 60000))
        << "both panels show pictures";
    // The screen, as a person sees it, with the pictures the panels hold painted now.
    w.repaint();
    const QRect area = w.frameGeometry();
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                              .toImage();
    ASSERT_TRUE(screen.save(file, "PNG"));
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        const TkalAVRecv& panel = *w.MicPanels[slot];
        const QImage drawn = OnScreen(screen, area, panel);
        EXPECT_GT(ColourCount(drawn), 50) << "the panel is drawn, not the bare video area";
        const TVideoDisplay& display = *panel.Display();
        int width = 0, height = 0;
        const std::vector<std::uint8_t> held = display.SourcePicture(width, height);
        const std::optional<std::uint32_t> number = ReadPatternNumber(held.data(), width, height);
        ASSERT_TRUE(number) << "the panel holds a pattern picture";
        // The screen may lag the panel by a picture or two; a bare area holds no number near.
        const std::optional<std::uint32_t> seen =
            kal::test::ScaledPatternNumber(OnScreen(screen, area, display), width, height);
        ASSERT_TRUE(seen) << "the panel's picture is on the screen";
        EXPECT_LE(std::abs(static_cast<std::int64_t>(*number) - *seen), 10)
            << "the screen shows the panel's stream, seen " << *seen << " held " << *number;
    }
    singer->Stop();
}

}  // namespace
}  // namespace kal::room::test
