// The grabber on a real X server: the test runs itself again under xvfb-run (24-bit screen of
// 1280 x 800), paints a known pattern as the root window's background and checks that both the
// shared-memory path and the plain path return exactly those pixels, in B, G, R, X order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "platform/screen/ScreenGrabber.h"
#include "support/XRootPainter.h"
#include "support/XvfbChild.h"

namespace kal {
namespace {

constexpr const char* kChildFlag = "KAL_SCREEN_GRABBER_CHILD";

// A pattern whose every pixel differs from its neighbours and whose channels differ from one
// another, so a swapped channel, a wrong stride or a shifted row shows.
// phase shifts the red channel, so two paintings differ everywhere red is looked at.
std::uint32_t PatternPixel(int x, int y, int phase = 0) {
    const std::uint32_t r = static_cast<std::uint32_t>(x * 7 + y + phase) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(y * 3) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>(x ^ y) & 0xFF;
    return r << 16 | g << 8 | b;
}

using Painter = test::XRootPainter;

// Makes the pattern the root window's background and waits until the server has drawn it.
void PaintRootPattern(const Painter& painter, int phase = 0) {
    ASSERT_TRUE(painter.Connected());
    painter.Paint([phase](int x, int y) { return PatternPixel(x, y, phase); });
}

// Every pixel of the grab equals the pattern (the X byte is not looked at).
void ExpectPattern(const ScreenGrabber& grabber, int phase = 0) {
    ASSERT_NE(grabber.Bits(), nullptr);
    ASSERT_GE(grabber.BytesPerLine(), grabber.Width() * 4);
    int wrong = 0;
    for (int y = 0; y < grabber.Height(); ++y) {
        const std::uint8_t* row =
            grabber.Bits() + static_cast<std::size_t>(y) * grabber.BytesPerLine();
        for (int x = 0; x < grabber.Width(); ++x) {
            const std::uint32_t want = PatternPixel(x, y, phase);
            const std::uint8_t* p = row + x * 4;
            const bool same =
                p[0] == (want & 0xFF) && p[1] == (want >> 8 & 0xFF) && p[2] == (want >> 16 & 0xFF);
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[2]) << "/"
                              << int(p[1]) << "/" << int(p[0]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The parent: runs the child tests under Xvfb and passes on their verdict.
void RunChild(const char* test) {
    // The helper finds this program through the application object.
    int argc = 1;
    char name[] = "platform_screen_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto child =
        test::RunUnderXvfb(kChildFlag, QStringLiteral("ScreenGrabberOnXvfb.") + test);
    if (!child) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(child->exitCode, 0) << child->output;
}

TEST(ScreenGrabberOnXvfb, SharedMemoryGrabReturnsThePaintedPixels) {
    if (!test::IsXvfbChild(kChildFlag)) return RunChild("SharedMemoryGrabReturnsThePaintedPixels");
    Painter painter;
    PaintRootPattern(painter);
    ScreenGrabber grabber;
    ASSERT_TRUE(grabber.IsOpen()) << grabber.Error();
    EXPECT_TRUE(grabber.SharedMemory()) << "Xvfb on this host offers MIT-SHM";
    EXPECT_EQ(grabber.Width(), 1280);
    EXPECT_EQ(grabber.Height(), 800);
    ASSERT_TRUE(grabber.Grab()) << grabber.Error();
    ExpectPattern(grabber);
    // A second grab into the same segment sees what changed since.
    PaintRootPattern(painter, 5);
    ASSERT_TRUE(grabber.Grab());
    ExpectPattern(grabber, 5);
}

TEST(ScreenGrabberOnXvfb, PlainGetImageGrabReturnsThePaintedPixels) {
    if (!test::IsXvfbChild(kChildFlag)) return RunChild("PlainGetImageGrabReturnsThePaintedPixels");
    Painter painter;
    PaintRootPattern(painter);
    ScreenGrabber grabber({}, false);
    ASSERT_TRUE(grabber.IsOpen()) << grabber.Error();
    EXPECT_FALSE(grabber.SharedMemory());
    ASSERT_TRUE(grabber.Grab()) << grabber.Error();
    ExpectPattern(grabber);
}

// CopyScreenJpg writes a JPEG of the screen's size whose colours are the pattern's, within
// what the compression loses on a smooth area.
TEST(ScreenGrabberOnXvfb, CopyScreenJpgWritesTheScreenAsJpeg) {
    if (!test::IsXvfbChild(kChildFlag)) return RunChild("CopyScreenJpgWritesTheScreenAsJpeg");
    Painter painter;
    PaintRootPattern(painter);
    QTemporaryDir dir;
    const std::string path = dir.filePath("shot.jpg").toStdString();
    ASSERT_TRUE(CopyScreenJpg(path));
    QImage image(QString::fromStdString(path), "JPG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 800));
    // Green changes by 3 a row and not along a row: a smooth band that JPEG keeps closely.
    const QRgb p = image.pixel(640, 100);
    EXPECT_NEAR(qGreen(p), (100 * 3) & 0xFF, 12);
}

TEST(ScreenGrabber, NoDisplayLeavesItClosedWithAReason) {
    ScreenGrabber grabber(":9999");
    EXPECT_FALSE(grabber.IsOpen());
    EXPECT_FALSE(grabber.Grab());
    EXPECT_FALSE(grabber.Error().empty());
    EXPECT_EQ(grabber.Bits(), nullptr);
}

TEST(WriteJpeg, RefusesAStrideShorterThanARowAndAPathItCannotCreate) {
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 0x80);
    EXPECT_FALSE(WriteJpeg("/nonexistent-folder/x.jpg", pixels.data(), 8, 8, 32));
    QTemporaryDir dir;
    EXPECT_FALSE(WriteJpeg(dir.filePath("a.jpg").toStdString(), pixels.data(), 8, 8, 31));
    EXPECT_TRUE(WriteJpeg(dir.filePath("b.jpg").toStdString(), pixels.data(), 8, 8, 32));
    EXPECT_EQ(QImage(dir.filePath("b.jpg")).size(), QSize(8, 8));
}

}  // namespace
}  // namespace kal
