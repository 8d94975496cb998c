/*
 * Feeds hand-made video frames into CameraFrameSource and checks the pictures it hands on: their
 * size, byte layout, colours, rate and thread. TwoColourFrame and NumberedFrame fill the frames,
 * the test sets them on the source's video sink after Start, and a Pictures object stores what
 * comes out. Delivery happens on another thread, so a test waits for the count to rise before it
 * looks at a picture or moves the fake clock on. No camera is needed, because the source is built
 * with no device, or in one test with a null one.
 */
#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/CameraFrameSource.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::FakeClock;
using test::WaitFor;

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// BT.601 limited-range YUV of a colour, as cameras send it.
void ToYuv(Rgb c, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v) {
    const double r = c.r, g = c.g, b = c.b;
    // Adding 0.5 before the cast rounds to nearest, since the sums are positive. Pure red gives
    // 81, 90, 240 and pure blue 41, 240, 110, so the two differ strongly in both chroma values.
    y = static_cast<std::uint8_t>(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255 + 0.5);
    u = static_cast<std::uint8_t>(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255 + 0.5);
    v = static_cast<std::uint8_t>(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 + 0.5);
}

// A frame of the given format whose top half has one colour and bottom half another, the way
// a camera delivers it: top row first.
QVideoFrame TwoColourFrame(QVideoFrameFormat::PixelFormat format, int width, int height, Rgb top,
                           Rgb bottom) {
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    auto colourAt = [&](int row) { return row < height / 2 ? top : bottom; };
    for (int row = 0; row < height; ++row) {
        const Rgb c = colourAt(row);
        std::uint8_t y, u, v;
        ToYuv(c, y, u, v);
        switch (format) {
            case QVideoFrameFormat::Format_BGRA8888:
            case QVideoFrameFormat::Format_RGBX8888: {
                const bool bgra = format == QVideoFrameFormat::Format_BGRA8888;
                // Rows are found by bytesPerLine, not by width * 4, because a frame may pad its
                // rows.
                std::uint8_t* line = frame.bits(0) + row * frame.bytesPerLine(0);
                for (int x = 0; x < width; ++x) {
                    line[4 * x + 0] = bgra ? c.b : c.r;
                    line[4 * x + 1] = c.g;
                    line[4 * x + 2] = bgra ? c.r : c.b;
                    line[4 * x + 3] = 255;
                }
                break;
            }
            case QVideoFrameFormat::Format_YUV420P:
                std::memset(frame.bits(0) + row * frame.bytesPerLine(0), y, width);
                // Both chroma planes are halved in each direction, so one chroma row serves two
                // picture rows and is written on the even one. With 240 rows the colours change at
                // row 120, which is even, so no chroma row is shared between them.
                if (row % 2 == 0) {
                    std::memset(frame.bits(1) + row / 2 * frame.bytesPerLine(1), u, width / 2);
                    std::memset(frame.bits(2) + row / 2 * frame.bytesPerLine(2), v, width / 2);
                }
                break;
            case QVideoFrameFormat::Format_NV12: {
                std::memset(frame.bits(0) + row * frame.bytesPerLine(0), y, width);
                if (row % 2 == 0) {
                    std::uint8_t* uv = frame.bits(1) + row / 2 * frame.bytesPerLine(1);
                    for (int x = 0; x < width / 2; ++x) {
                        uv[2 * x] = u;
                        uv[2 * x + 1] = v;
                    }
                }
                break;
            }
            case QVideoFrameFormat::Format_YUYV: {
                std::uint8_t* line = frame.bits(0) + row * frame.bytesPerLine(0);
                // x counts pairs of pixels: four bytes hold two luma values and the one U and V
                // they share, so 320 pixels take 160 steps and 640 bytes.
                for (int x = 0; x < width / 2; ++x) {
                    line[4 * x + 0] = y;
                    line[4 * x + 1] = u;
                    line[4 * x + 2] = y;
                    line[4 * x + 3] = v;
                }
                break;
            }
            default:
                ADD_FAILURE() << "no filler for format " << format;
        }
    }
    frame.unmap();
    return frame;
}

// A grey frame whose level says which one it is.
QVideoFrame NumberedFrame(int number) {
    // Number 4 gives level 56. Numbers up to 23 fit in a byte (246); 24 would wrap to 0.
    const std::uint8_t level = static_cast<std::uint8_t>(16 + 10 * number);
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_RGBX8888));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // Filling the whole plane, with its padding and fourth bytes, makes red, green and blue equal,
    // so a single byte identifies the frame after conversion.
    std::memset(frame.bits(0), level, static_cast<std::size_t>(frame.mappedBytes(0)));
    frame.unmap();
    return frame;
}

// What the source delivered: each picture, its size and thread.
class Pictures {
public:
    FrameSource::OnFrame Sink() {
        return [this](const std::uint8_t* bgr, std::size_t bytes, int width, int height) {
            std::lock_guard guard(lock_);
            frames_.push_back({std::vector<std::uint8_t>(bgr, bgr + bytes), width, height,
                               std::this_thread::get_id()});
        };
    }
    struct Frame {
        std::vector<std::uint8_t> bgr;
        int width, height;
        std::thread::id thread;
    };
    std::size_t Count() {
        std::lock_guard guard(lock_);
        return frames_.size();
    }
    std::vector<Frame> Taken() {
        std::lock_guard guard(lock_);
        return frames_;
    }

private:
    std::mutex lock_;
    std::vector<Frame> frames_;
};

// The pixel at (x, row) of a bottom-up BGR24 picture, counting rows from the bottom.
Rgb PixelAt(const Pictures::Frame& f, int x, int rowFromBottom) {
    // Rows are taken as packed, width * 3 bytes with no padding. In a picture 176 wide, x 175 of
    // row 30 starts at (30 * 176 + 175) * 3 = 16365.
    const std::uint8_t* p = f.bgr.data() + (rowFromBottom * f.width + x) * 3;
    return {p[2], p[1], p[0]};
}

void ExpectNear(Rgb got, Rgb want, const char* where) {
    EXPECT_NEAR(got.r, want.r, 12) << where;
    EXPECT_NEAR(got.g, want.g, 12) << where;
    EXPECT_NEAR(got.b, want.b, 12) << where;
}

TEST(CameraFrameSourceTest, FramesOfEveryLayoutBecomeBottomUpBgrOfTheTableSizeOnItsThread) {
    const QVideoFrameFormat::PixelFormat formats[] = {
        QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12,
        QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_BGRA8888,
        QVideoFrameFormat::Format_RGBX8888};
    for (const auto format : formats) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
        FakeClock clock;
        CameraFrameSource camera(std::nullopt, clock);
        Pictures pictures;
        ASSERT_TRUE(camera.Start(176, 144, 8, pictures.Sink()));
        camera.VideoSink()->setVideoFrame(TwoColourFrame(format, 320, 240, kRed, kBlue));
        ASSERT_TRUE(WaitFor([&] { return pictures.Count() == 1; }));
        camera.Stop();
        const auto frame = pictures.Taken().at(0);
        EXPECT_EQ(frame.width, 176);
        EXPECT_EQ(frame.height, 144);
        ASSERT_EQ(frame.bgr.size(), 176u * 144 * 3);
        EXPECT_NE(frame.thread, std::this_thread::get_id());
        ExpectNear(PixelAt(frame, 0, 0), kBlue, "the first row is the picture's bottom");
        // Counted from the bottom, rows below 72 are blue and the rest red; the rows tested keep
        // clear of the edge, where scaling may mix the two.
        ExpectNear(PixelAt(frame, 175, 30), kBlue, "lower half");
        ExpectNear(PixelAt(frame, 88, 110), kRed, "upper half");
        ExpectNear(PixelAt(frame, 175, 143), kRed, "the last row is the picture's top");
    }
}

// The capture form's throttle: at 8 frames a second a frame every 40 ms gets every fourth
// one through.
TEST(CameraFrameSourceTest, FramesFasterThanTheRateAreDroppedBeforeConversion) {
    FakeClock clock(1000);
    CameraFrameSource camera(std::nullopt, clock);
    Pictures pictures;
    ASSERT_TRUE(camera.Start(160, 120, 8, pictures.Sink()));
    std::size_t expected = 0;
    for (int n = 0; n < 17; ++n) {
        camera.VideoSink()->setVideoFrame(NumberedFrame(n));
        // 8 frames a second means 125 ms between frames. Frame 3 comes 120 ms after frame 0 and is
        // dropped; frame 4 comes at 160 ms and passes. The gap is then measured from frame 4, so
        // frame 7 at 280 ms is dropped too.
        if (n % 4 == 0) {
            ++expected;
            // The clock stands still until the frame has come out, so a slow conversion can't
            // shift a later frame's timing.
            ASSERT_TRUE(WaitFor([&] { return pictures.Count() >= expected; })) << n;
        }
        clock.Advance(40);
    }
    camera.Stop();
    std::vector<int> numbers;
    // Reverses NumberedFrame's level, with 5 added so that small conversion errors don't matter:
    // any value from 51 to 60 reads as frame 4.
    for (const auto& f : pictures.Taken()) numbers.push_back((f.bgr[0] - 16 + 5) / 10);
    EXPECT_EQ(numbers, (std::vector{0, 4, 8, 12, 16}));
}

TEST(CameraFrameSourceTest, StartRefusesSizesAndRatesOutsideTheTableAndAfterStopNothingComes) {
    FakeClock clock;
    Pictures pictures;
    // Each entry breaks one bound: a zero size, one pixel beyond 640 by 480, or a zero rate. 640
    // by 480 itself is accepted below.
    const struct {
        int width, height, fps;
    } refused[] = {{0, 144, 8}, {176, 0, 8}, {641, 480, 8}, {640, 481, 8}, {176, 144, 0}};
    for (const auto& c : refused) {
        CameraFrameSource camera(std::nullopt, clock);
        EXPECT_FALSE(camera.Start(c.width, c.height, c.fps, pictures.Sink()))
            << c.width << "x" << c.height << "@" << c.fps;
    }
    CameraFrameSource camera(std::nullopt, clock);
    EXPECT_FALSE(camera.Start(640, 480, 8, nullptr));
    ASSERT_TRUE(camera.Start(640, 480, 8, pictures.Sink()));
    EXPECT_FALSE(camera.Start(640, 480, 8, pictures.Sink())) << "already running";
    camera.VideoSink()->setVideoFrame(NumberedFrame(1));
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == 1; }));
    camera.Stop();
    // A whole second passes, so the rate limit can't be what keeps the next frame back.
    clock.Advance(1000);
    camera.VideoSink()->setVideoFrame(NumberedFrame(2));
    EXPECT_EQ(camera.FramesDelivered(), 1u);
    // And it starts again.
    ASSERT_TRUE(camera.Start(160, 120, 8, pictures.Sink()));
    camera.VideoSink()->setVideoFrame(NumberedFrame(3));
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == 2; }));
    camera.Stop();
    EXPECT_EQ(pictures.Taken().at(1).width, 160);
}

// A camera that is not there (unplugged since the list was read) fails Start, as a device index
// beyond the devices did.
TEST(CameraFrameSourceTest, ACameraThatIsNotThereFailsStart) {
    // A default-constructed QCameraDevice is null. Passing it differs from passing std::nullopt,
    // with which Start succeeds.
    const QCameraDevice gone;
    CameraFrameSource camera(gone);
    Pictures pictures;
    EXPECT_FALSE(camera.Start(320, 240, 8, pictures.Sink()));
    camera.VideoSink()->setVideoFrame(NumberedFrame(1));
    camera.Stop();
    EXPECT_EQ(camera.FramesDelivered(), 0u) << "nothing runs after a failed start";
}

}  // namespace
}  // namespace kal
