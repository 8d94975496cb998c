// The video display as a widget: frames scaled into the paint box, centred, repainted, kept
// for snapshots; frames from another thread through the latest-frame slot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "avengine/BmpFile.h"
#include "avengine/widgets/VideoDisplay.h"
#include "support/ProgramFolder.h"
#include "support/ShownFrameNumbers.h"
#include "tests/avengine/widgets/Frames.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// A paint box's parent of the given size with a started display on it.
struct Box {
    QWidget parent;
    TVideoDisplay display;
    explicit Box(int width, int height) {
        parent.resize(width, height);
        display.Init(&parent);
        display.Start();
    }
};

TEST(VideoDisplay, FramesAreScaledIntoThePaintBoxAndCentred) {
    struct Case {
        int srcW, srcH;
        std::uint32_t index;
        int boxW, boxH;
        int destW, destH;
        int left;  // where the picture begins in the box
    };
    const Case cases[] = {
        {176, 144, 1, 132, 108, 132, 108, 0},
        {160, 120, 0, 132, 108, 128, 108, 2},  // 82.5 % rounds to 82: 128 wide, 2 pixels in
        {176, 144, 1, 136, 112, 136, 112, 0},  // the friend panel's video area
        {176, 144, 1, 176, 144, 176, 144, 0},  // the same width: copied as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.srcW << "x" << c.srcH << " in " << c.boxW << "x" << c.boxH);
        Box box(c.boxW, c.boxH);
        const auto frame =
            test::DecodedFrame(test::Even(c.srcW, c.srcH, 0, 0, 255), c.srcW, c.srcH, c.index);
        box.display.ShowFrame(frame.data(), frame.size());
        EXPECT_EQ(box.display.FramesShown(), 1);
        EXPECT_EQ(box.display.ShownPicture().size(), QSize(c.destW, c.destH));
        const QImage seen = box.display.grab().toImage();
        const int mid = c.boxH / 2;
        if (c.left > 0) {
            EXPECT_EQ(seen.pixelColor(c.left - 1, mid), QColor(Qt::black));
        }
        EXPECT_EQ(seen.pixelColor(c.left, mid), QColor(Qt::red));
        EXPECT_EQ(seen.pixelColor(c.left + c.destW - 1, mid), QColor(Qt::red));
        if (c.left + c.destW < c.boxW) {
            EXPECT_EQ(seen.pixelColor(c.left + c.destW, mid), QColor(Qt::black));
        }
    }
}

TEST(VideoDisplay, TheShownPictureIsTheFrameUprightAndAnUnscaledOneExactly) {
    Box box(176, 144);
    const auto frame = test::PatternDecoded(17, 176, 144, 1);
    box.display.ShowFrame(frame.data(), frame.size());
    EXPECT_EQ(test::ShownPatternNumber(box.display.ShownPicture()), 17u);
    const QImage shown = box.display.ShownPicture().convertToFormat(QImage::Format_BGR888);
    // Bottom-up rows in the frame, top-down in the picture.
    const std::uint8_t* bottomRow = frame.data() + TVideoPackHeader::kSize;
    EXPECT_EQ(std::memcmp(shown.constScanLine(143), bottomRow, 176 * 3), 0);
}

TEST(VideoDisplay, NothingIsDrawnBeforeTheFirstFrameOrWhileStopped) {
    Box box(132, 108);
    box.display.ShowFrame(nullptr, 0);
    EXPECT_EQ(box.display.FramesShown(), 0);
    EXPECT_FALSE(box.display.HasPicture());
    EXPECT_TRUE(box.display.ShownPicture().isNull());

    const auto frame = test::PatternDecoded(3, 176, 144, 1);
    box.display.ShowFrame(frame.data(), frame.size());
    box.display.ShowFrame(nullptr, 0);  // a repaint of the last picture, not a new frame
    EXPECT_EQ(box.display.FramesShown(), 1);
    EXPECT_TRUE(box.display.HasPicture());

    box.display.Stop();
    EXPECT_FALSE(box.display.HasPicture());
    EXPECT_TRUE(box.display.isHidden());
    box.display.ShowFrame(frame.data(), frame.size());
    EXPECT_EQ(box.display.FramesShown(), 1);
}

// A size change of any kind resizes the surfaces; a header that claims more than arrived, or
// more than the largest picture, never makes a copy pass its surface.
TEST(VideoDisplay, SurfacesFollowEverySizeChangeAndACopyNeverPassesThem) {
    Box box(132, 108);
    // Index 0 as the display starts, but 176 x 144 in the header: the surface follows.
    auto frame = test::PatternDecoded(5, 176, 144, 0);
    box.display.ShowFrame(frame.data(), frame.size());
    int w = 0;
    int h = 0;
    auto source = box.display.SourcePicture(w, h);
    EXPECT_EQ(QSize(w, h), QSize(176, 144));
    EXPECT_EQ(source.size(), 176u * 144 * 3);

    // A 320 x 240 header in front of only 1000 bytes: what came is copied, nothing more.
    frame = test::DecodedFrame(test::Even(320, 240, 9, 9, 9), 320, 240, 2);
    frame.resize(TVideoPackHeader::kSize + 1000);
    box.display.ShowFrame(frame.data(), frame.size());
    source = box.display.SourcePicture(w, h);
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
    EXPECT_EQ(source[999], 9);
    EXPECT_EQ(source[1000], 0);
    EXPECT_EQ(box.display.Geometry().DestWidth, 128);  // 41 % of 320, cut to 4

    // Sizes beyond the largest picture or other depths are refused.
    const int shown = box.display.FramesShown();
    for (auto [fw, fh, bits] :
         {std::tuple{4000, 4000, 24u}, std::tuple{0, 10, 24u}, std::tuple{176, 144, 32u}}) {
        TVideoPackHeader header;
        header.Width = static_cast<std::uint32_t>(fw);
        header.Height = static_cast<std::uint32_t>(fh);
        header.BitsPerPixel = bits;
        header.FrameLen = 1u << 30;
        std::vector<std::uint8_t> bad(TVideoPackHeader::kSize + 64);
        header.Write(bad.data());
        box.display.ShowFrame(bad.data(), bad.size());
    }
    EXPECT_EQ(box.display.FramesShown(), shown);
    box.display.SourcePicture(w, h);
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
}

// The own picture comes on the capture thread: frames wait in one slot, the newest replacing
// the older, and the main thread draws what is there.
TEST(VideoDisplay, FramesFromAnotherThreadAreDrawnOnTheMainThreadNewestFirst) {
    Box box(176, 144);
    std::thread capture([&] {
        for (std::uint32_t n = 1; n <= 3; ++n) {
            const auto frame = test::PatternDecoded(n, 176, 144, 1);
            box.display.ShowFrame(frame.data(), frame.size());
        }
    });
    capture.join();
    EXPECT_EQ(box.display.FramesShown(), 0) << "nothing drawn off the main thread";
    QApplication::processEvents();
    EXPECT_EQ(box.display.FramesShown(), 1);
    EXPECT_EQ(test::ShownPatternNumber(box.display.ShownPicture()), 3u);
}

// The skip rule: a frame that comes while another is being drawn is dropped, not queued.
TEST(VideoDisplay, AFrameArrivingWhileOneIsDrawnIsDropped) {
    Box box(176, 144);
    const auto first = test::PatternDecoded(1, 176, 144, 1);
    const auto second = test::PatternDecoded(2, 176, 144, 1);
    bool pushed = false;
    box.display.OnDrawing = [&] {
        if (std::exchange(pushed, true)) return;
        std::thread capture([&] { box.display.ShowFrame(second.data(), second.size()); });
        capture.join();
    };
    box.display.ShowFrame(first.data(), first.size());
    QApplication::processEvents();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(box.display.FramesSkipped(), 1);
    EXPECT_EQ(box.display.FramesShown(), 1);
    EXPECT_EQ(test::ShownPatternNumber(box.display.ShownPicture()), 1u);
}

TEST(VideoDisplay, AnExplicitDisplaySizeScalesTheSourceToIt) {
    Box box(220, 180);
    const auto frame = test::PatternDecoded(9, 176, 144, 1);
    box.display.ShowFrame(frame.data(), frame.size());
    box.display.SetDisplaySize(220, 180);
    EXPECT_EQ(box.display.ShownPicture().size(), QSize(220, 180));
    EXPECT_EQ(test::ScaledPatternNumber(box.display.ShownPicture(), 176, 144), 9u);
    box.display.SetDisplaySize(132, 108);
    EXPECT_EQ(box.display.ShownPicture().size(), QSize(132, 108));
    EXPECT_EQ(test::ScaledPatternNumber(box.display.ShownPicture(), 176, 144), 9u);
}

// The pattern's frame number survives the scaling into every panel width the windows use, read
// by the pattern's own reader from the picture as shown; frames that reach the display out of
// their order fail the check that the stream plays forward.
TEST(VideoDisplay, ShownFrameNumbersSurviveEveryPanelWidthAndShowFramesOutOfOrder) {
    struct Source {
        int width, height;
        std::uint32_t index;
    };
    const Source sources[] = {{160, 120, 0}, {176, 144, 1}, {320, 240, 2}};
    const std::uint32_t inOrder[] = {0, 1, 2, 63, 64, 65, 127, 128, 300, 1000};
    const std::uint32_t swapped[] = {0, 1, 2, 64, 63, 65};  // 63 and 64 crossed on their way
    for (const Source& src : sources) {
        for (const int boxWidth : {200, 220, 240}) {
            SCOPED_TRACE(testing::Message()
                         << src.width << "x" << src.height << " shown " << boxWidth << " wide");
            const int boxHeight = boxWidth * src.height / src.width;
            const auto show = [&](const auto& order) {
                Box box(boxWidth, boxHeight);
                box.display.SetDisplaySize(boxWidth, boxHeight);
                test::ShownFrameNumbers numbers;
                for (const std::uint32_t n : order) {
                    const auto frame = test::PatternDecoded(n, src.width, src.height, src.index);
                    box.display.ShowFrame(frame.data(), frame.size());
                    numbers.Add(test::ShownPatternNumber(box.display.ShownPicture()));
                    EXPECT_EQ(numbers.Last(), n);
                }
                return numbers;
            };
            const test::ShownFrameNumbers forward = show(inOrder);
            EXPECT_TRUE(forward.PlaysForward());
            EXPECT_TRUE(forward.MovedOn());
            EXPECT_FALSE(show(swapped).PlaysForward());
        }
    }
}

TEST(VideoDisplay, ASnapshotHoldsTheSourcePictureAsABitmapAndABlankOneBeforeAnyFrame) {
    const fs::path dir = test::MakeTempFolder(fs::temp_directory_path(), "kal-display");
    ASSERT_FALSE(dir.empty());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    auto read = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
    };

    Box box(132, 108);
    ASSERT_TRUE(box.display.SaveToBmp(dir / "blank.bmp"));
    const std::vector<std::uint8_t> black(160 * 120 * 3, 0);
    EXPECT_EQ(read(dir / "blank.bmp"), BmpFileBytes(black.data(), 160, 120));

    const auto bgr = PatternFrame(21, 176, 144);
    const auto frame = test::DecodedFrame(bgr, 176, 144, 1);
    box.display.ShowFrame(frame.data(), frame.size());
    ASSERT_TRUE(box.display.SaveToBmp(dir / "shot.bmp"));
    EXPECT_EQ(read(dir / "shot.bmp"), BmpFileBytes(bgr.data(), 176, 144));
    EXPECT_FALSE(box.display.SaveToBmp(dir / "missing" / "shot.bmp"));
}

// The chat room's panel takes moves and presses on the picture as its own.
struct MouseWatch : QObject {
    std::vector<std::pair<QEvent::Type, QPoint>> seen;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)
            seen.emplace_back(event->type(),
                              static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
    }
};

TEST(VideoDisplay, MovesAndPressesOnThePictureReachTheParentWhenAsked) {
    QWidget outer;
    outer.resize(200, 200);
    QWidget area(&outer);
    area.setGeometry(10, 20, 160, 120);
    area.setMouseTracking(true);  // the panel's area follows the pointer for its cursor zones
    TVideoDisplay display;
    display.Init(&area);
    display.Start();
    outer.show();
    MouseWatch watch;
    area.installEventFilter(&watch);

    EXPECT_FALSE(display.hasMouseTracking());
    display.SetPassMouseToParent(true);
    EXPECT_TRUE(display.hasMouseTracking()) << "moves without a button reach the parent too";
    QTest::mousePress(&display, Qt::RightButton, {}, QPoint(7, 8));
    QTest::mouseRelease(&display, Qt::RightButton, {}, QPoint(7, 8));
    QMouseEvent move(QEvent::MouseMove, QPointF(9, 10), display.mapToGlobal(QPointF(9, 10)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &move);
    const std::vector<std::pair<QEvent::Type, QPoint>> want = {{QEvent::MouseButtonPress, {7, 8}},
                                                               {QEvent::MouseMove, {9, 10}}};
    EXPECT_EQ(watch.seen, want) << "in the parent's own coordinates (the display fills it)";
}

}  // namespace
}  // namespace kal
