// A picture of the enlarged video window on a real X server (xvfb), for a person to look at:
// build/screenshots/big-video.png, beside it the panel it came from (big-video-panel.png).
// The test runs itself again under xvfb-run with the xcb platform; the child draws and saves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/frmKALBigVideo.h"
#include "avengine/widgets/kalVideoRecv.h"
#include "support/XvfbChild.h"
#include "tests/avengine/widgets/Frames.h"

namespace kal {
namespace {

using test::PictureFolder;

constexpr const char* kChildFlag = "KAL_BIG_VIDEO_SCREENSHOT_CHILD";

// Many colours (the pattern's bars) and the number band's black and white at the top.
bool LooksLikeThePattern(const QImage& image) {
    if (image.isNull()) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return colours.size() > 6;
}

TEST(BigVideoScreenshot, TheEnlargedWindowShowsTheFriendsPicture) {
    if (!test::IsXvfbChild(kChildFlag)) {
        const auto result = test::RunUnderXvfb(
            kChildFlag, "BigVideoScreenshot.TheEnlargedWindowShowsTheFriendsPicture");
        if (!result) GTEST_SKIP() << "xvfb-run is not installed";
        EXPECT_EQ(result->exitCode, 0) << result->output;
        const QImage big(test::ScreenshotDir() + "/big-video.png");
        EXPECT_EQ(big.size(), QSize(264, 216));
        EXPECT_TRUE(LooksLikeThePattern(big));
        return;
    }
    ASSERT_TRUE(QDir().mkpath(test::ScreenshotDir()));
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 1);
    panel.SetSkin("expanel");
    panel.StartVideo(3, "小李 li", 0, false, 0, 0);
    panel.show();
    const auto first = test::PatternDecoded(1234, 176, 144, 1);
    panel.Display().ShowFrame(first.data(), first.size());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(panel.grab().save(test::ScreenshotDir() + "/big-video-panel.png", "PNG"));

    QTest::mouseClick(panel.Button(TPanelButton::Enlarge), Qt::LeftButton);
    TfrmKALBigVideo* window = panel.BigVideo();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(280, 200);  // snaps to 6 steps: 264 x 216
    const auto frame = test::PatternDecoded(1235, 176, 144, 1);
    panel.Display().ShowFrame(frame.data(), frame.size());
    QTest::qWait(300);
    const QImage big = window->grab().toImage();
    ASSERT_EQ(big.size(), QSize(264, 216));
    EXPECT_EQ(test::ScaledPatternNumber(big, 176, 144), 1235u);
    ASSERT_TRUE(big.save(test::ScreenshotDir() + "/big-video.png", "PNG"));
}

}  // namespace
}  // namespace kal
