// The sharer's chain on a real X screen: Xvfb at 320×240×24 shows a picture that the test
// draws, the capture thread grabs and encodes it, chunks pass a seeded lossy link, the viewer
// reassembles them (asking the sharer's saved frame again) and decodes; every decoded frame
// is compared with the capture it came from. The test runs itself again under xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <map>
#include <random>

#include "messenger/peer/ReostThread.h"
#include "messenger/peer/widgets/XScreenSource.h"
#include "tests/support/FakeClock.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

// Only the presence of this variable counts. It keeps the child from starting yet another child.
constexpr const char* kDesktopChainChild = "KAL_DESKTOP_CHAIN_CHILD";
// Must agree with the screen size given to Xvfb below; BgrPsnr also derives the decoded picture's
// row length from it.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Runs one test of this program again under xvfb-run on a 320×240×24 screen.
std::optional<std::pair<int, std::string>> RunOnSmallScreen(const QString& test) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    // No value means that xvfb-run is missing, which the caller turns into a skip. A timeout or a
    // crash gives -1 instead and counts as a failure.
    if (xvfb.isEmpty()) return std::nullopt;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kDesktopChainChild, "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -a lets xvfb-run pick a free display number, so parallel runs don't collide; -s hands the
    // screen definition to the server.
    child.start(xvfb, {"-a", "-s", "-screen 0 320x240x24", QCoreApplication::applicationFilePath(),
                       "--gtest_filter=DesktopCaptureChain." + test});
    if (!child.waitForFinished(180000)) {
        child.kill();
        // Waits once more after the kill so that the process is gone and its output can be
        // collected for the failure message.
        child.waitForFinished();
        return std::make_pair(-1, child.readAll().toStdString());
    }
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return std::make_pair(code, child.readAll().toStdString());
}

// A full-screen picture: a desktop with a window whose contents move with `phase`.
class DrawnDesktop : public QWidget {
public:
    DrawnDesktop() {
        // Without a frame the picture starts at the screen's corner and covers it entirely, so no
        // window decoration enters the capture.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, kWidth, kHeight);
    }
    // Zero draws the still desktop. Any other value adds the tile page, and raising it shifts and
    // recolours the contents at the next repaint.
    int phase = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(40, 90, 160));
        p.fillRect(30, 20, 250, 180, Qt::white);
        p.fillRect(30, 20, 250, 18, QColor(30, 30, 120));
        // The modulo keeps the bars inside the white window: a bar starts at 40 + 199 = 239 at the
        // latest and ends at 279, before the window's edge at 280.
        for (int i = 0; i < 9; ++i)
            p.fillRect(40 + (phase * 6 + i * 23) % 200, 50 + i * 16, 40, 8,
                       QColor::fromHsv((i * 40 + phase * 10) % 360, 200, 200));
        p.fillRect(0, 220, kWidth, 20, QColor(200, 200, 200));
        // The still tests stop here. The tiles that follow give the encoder much more change per
        // frame, which pushes frames to several chunks.
        if (phase == 0) return;
        // A moving page: a grid of tiles that shifts and recolours every frame.
        for (int y = 40; y < 190; y += 16)
            for (int x = 32; x < 260; x += 16)
                p.fillRect(x + (phase * 4) % 16, y + (phase * 2) % 8, 16, 12,
                           QColor::fromHsv((x + y) % 360, 40, 235));
    }
};

// A screen that keeps a copy of every grab, so that a decoded frame meets its own capture.
class RecordingScreen final : public DesktopScreen {
public:
    explicit RecordingScreen(std::unique_ptr<DesktopScreen> real) : real_(std::move(real)) {}
    bool Grab() override {
        // A failed grab leaves the previous copy in place.
        if (!real_->Grab()) return false;
        // Copies whole lines including any padding, so readers of the copy must step by
        // BytesPerLine and not by width × 4.
        last.assign(real_->Bits(), real_->Bits() + real_->BytesPerLine() * real_->Height());
        return true;
    }
    const std::uint8_t* Bits() const override { return real_->Bits(); }
    int BytesPerLine() const override { return real_->BytesPerLine(); }
    int Width() const override { return real_->Width(); }
    int Height() const override { return real_->Height(); }
    std::vector<std::uint8_t> last;

private:
    std::unique_ptr<DesktopScreen> real_;
};

// Compares the three colour bytes of each pixel and skips the fourth. The capture is read at the
// screen's stride, the decoded picture at a tight 320 × 4 = 1280 bytes per line; pixel (2, 1) is
// therefore at 1280 + 8 = 1288 in the latter.
double BgrPsnr(const std::vector<std::uint8_t>& capture, int stride,
               const std::vector<std::uint8_t>& decoded) {
    std::vector<std::uint8_t> a, b;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                a.push_back(capture[static_cast<std::size_t>(y) * stride + x * 4 + c]);
                b.push_back(decoded[static_cast<std::size_t>(y) * kWidth * 4 + x * 4 + c]);
            }
    return test::Psnr(a.data(), b.data(), a.size());
}

struct ChainResult {
    std::vector<double> psnr;  // one per decoded frame
    // Runs parallel to psnr: entry i is the number of the frame measured there.
    std::vector<std::uint32_t> decodedFrames;
    std::uint32_t largestChunkCount = 0;
    // Counts frames sent, whether or not the viewer managed to decode them.
    int framesOfThreeChunks = 0;
};

// Runs the chain until `frames` frames were decoded and `largeFrames` frames of three or more
// chunks were sent (the capture may outpace the repaints, leaving frames without change).
// lossPercent of the chunks (resent ones included) are dropped by a seeded generator;
// dropFirstOfFrameZero loses chunk 1 of frame 0.
ChainResult RunChain(DrawnDesktop& desk, int lossPercent, bool dropFirstOfFrameZero, int frames,
                     bool moving, int largeFrames = 0) {
    // The assembler, the capture thread and the resend handler must be given the same id, as it
    // ties chunks and requests to this stream.
    constexpr std::uint32_t kSharer = 4100;
    TPobbleXVIDReostClass sharerCodec, viewerCodec;
    EXPECT_TRUE(sharerCodec.Open(kWidth, kHeight));
    EXPECT_TRUE(sharerCodec.ReopenEncoder(kWidth, kHeight));
    EXPECT_TRUE(viewerCodec.Open(kWidth, kHeight));
    desktop::TSavedFrame saved;
    // Time moves only through Advance, so the spacing between requests doesn't depend on how fast
    // the machine is.
    test::FakeClock clock(10000);
    std::vector<std::array<std::uint8_t, 56>> requests;
    // Requests are only queued here. Answering at once would deliver chunks to the assembler from
    // inside its own callback.
    desktop::TFrameAssembler viewer(kSharer, clock, [&](const std::uint8_t* h) {
        std::array<std::uint8_t, 56> copy;
        std::copy(h, h + 56, copy.begin());
        requests.push_back(copy);
        return true;
    });
    std::mt19937 random(20261217);
    // Not owned: openScreen sets it and hands the object itself to the capture thread, so it is
    // good only while that thread runs.
    RecordingScreen* screen = nullptr;
    // Keyed by frame number, so a decoded frame is measured against its own capture and not
    // against the latest grab.
    std::map<std::uint32_t, std::vector<std::uint8_t>> captures;
    ChainResult result;
    // Atomic because the waiting loop polls it during the run. The plain fields of result are
    // written on the capture thread and must not be read by the caller until that thread has
    // stopped.
    std::atomic<int> decoded{0};
    std::atomic<int> threeChunkFrames{0};  // the capture thread counts, the test's thread waits
    viewer.OnFrame = [&](const desktop::TFrameAssembler::Frame& f) {
        // A frame that doesn't decode is left out of both lists and of the count, so the run waits
        // for another one.
        if (!viewerCodec.Decode(f.data, f.length, static_cast<int>(f.width),
                                static_cast<int>(f.height)))
            return;
        const auto picture = viewerCodec.Picture(nullptr, nullptr);
        result.psnr.push_back(BgrPsnr(captures[f.number], screen->BytesPerLine(), picture));
        result.decodedFrames.push_back(f.number);
        ++decoded;
    };
    const auto lossy = [&](const std::uint8_t* header, const std::uint8_t* payload) {
        const auto h = desktop::FrameHeader::Parse(header);
        // Applies to resent copies as well, so frame 0 can never be completed.
        if (dropFirstOfFrameZero && h.frame == 0 && h.index == 1) return;
        // With 10, draws of 0 to 9 out of 0 to 99 are lost. A lost chunk doesn't move the clock
        // either.
        if (static_cast<int>(random() % 100) < lossPercent) return;
        clock.Advance(50);
        viewer.HandleFrameChunk(header, payload);
    };
    TReostThread::Setup setup;
    setup.ownId = kSharer;
    setup.codec = &sharerCodec;
    setup.saved = &saved;
    setup.openScreen = [&]() -> std::unique_ptr<DesktopScreen> {
        auto real = OpenXScreen();
        if (!real) return nullptr;
        auto recording = std::make_unique<RecordingScreen>(std::move(real));
        screen = recording.get();
        return recording;
    };
    // The channel's chunking, then the viewer's requests answered from the saved frame.
    setup.send = [&](const std::uint8_t* header, const std::uint8_t* data, std::size_t total,
                     std::stop_token) {
        auto h = desktop::FrameHeader::Parse(header);
        // Relies on the frame being sent before the next grab overwrites the copy.
        captures[h.frame] = screen->last;
        // Rounds up: 2049 bytes give 3 chunks, at offsets 0, 1024 and 2048 with lengths 1024, 1024
        // and 1.
        h.count = static_cast<std::uint32_t>((total + 1023) / 1024);
        result.largestChunkCount = std::max(result.largestChunkCount, h.count);
        if (h.count >= 3) ++threeChunkFrames;
        for (h.index = 1; h.index <= h.count; ++h.index) {
            const std::size_t offset = (h.index - 1) * 1024u;
            h.length = static_cast<std::uint32_t>(std::min<std::size_t>(1024, total - offset));
            lossy(h.Pack().data(), data + offset);
        }
        if (h.count >= 3) {
            // The loop has left index at count + 1, so it is set back to the last chunk. The
            // closing header carries no payload and can get lost like any other chunk.
            h.index = h.count;
            h.length = 0;
            lossy(h.Pack().data(), nullptr);
        }
        for (int round = 0; round < 20 && !requests.empty(); ++round) {
            // The list is taken out first, because answering can append new requests to it while
            // the loop runs.
            auto pending = std::move(requests);
            requests.clear();
            for (const auto& r : pending)
                saved.HandleResendRequest(r.data(), kSharer,
                                          [&](const std::uint8_t* rh, const std::uint8_t* rd) {
                                              lossy(rh, rd);
                                              return true;
                                          });
            // The next request for a chunk comes after the 100 ms spacing.
            clock.Advance(101);
            // If the answers brought no new request, the closing header is repeated to give a
            // viewer with gaps another occasion to ask. If that yields nothing either, the loop
            // ends; in the last round it would be pointless, since no round is left to answer.
            if (requests.empty() && round < 19) {
                h.index = h.count;
                h.length = 0;
                if (h.count >= 3) lossy(h.Pack().data(), nullptr);
            }
        }
        return true;
    };
    {
        // The inner scope ends the thread object before the locals that its callbacks hold by
        // reference.
        TReostThread thread(std::move(setup));
        // Gives up after 1500 waits of 20 ms, about 30 seconds. A run cut short returns fewer
        // frames, and the callers' size checks report it.
        for (int wait = 0;
             wait < 1500 && (decoded.load() < frames || threeChunkFrames.load() < largeFrames);
             ++wait) {
            if (moving) {
                ++desk.phase;
                desk.update();
            }
            // Runs the event loop, without which the update requested above would never be
            // painted.
            QTest::qWait(20);
        }
        // From here on nothing writes to result, so it can be read without a lock.
        thread.Stop();
    }
    result.framesOfThreeChunks = threeChunkFrames.load();
    return result;
}

class DesktopCaptureChain : public testing::Test {
protected:
    // In the parent: run the named test under Xvfb.
    bool InParent(const char* test) {
        if (std::getenv(kDesktopChainChild) != nullptr) return false;
        const auto child = RunOnSmallScreen(test);
        if (!child) {
            // Only a flag, because GTEST_SKIP returns from the function it stands in and would not
            // end the test body itself.
            skipped_ = true;
            return true;
        }
        EXPECT_EQ(child->first, 0) << child->second;
        // The exit code is not enough: a filter that matches no test also ends with 0. The name
        // passed in must therefore equal the test's own name exactly.
        EXPECT_NE(child->second.find("[  PASSED  ] 1 test"), std::string::npos) << child->second;
        return true;
    }
    DrawnDesktop& Shown() {
        desk_.show();
        // Gives the window time to be mapped and painted before the first grab.
        QTest::qWait(500);
        return desk_;
    }
    bool skipped_ = false;
    DrawnDesktop desk_;
};

TEST_F(DesktopCaptureChain, AStillPictureThroughTenPercentLossStaysAbove30dB) {
    if (InParent("AStillPictureThroughTenPercentLossStaysAbove30dB")) {
        if (skipped_) GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }
    const auto result = RunChain(Shown(), 10, false, 6, false);
    ASSERT_GE(result.psnr.size(), 6u);
    for (double p : result.psnr) EXPECT_GE(p, 30.0);
    std::printf(
        "decoded %zu frames, first %u, lowest %.1f dB, largest frame %u chunks, %d of 3 or more\n",
        result.psnr.size(), result.decodedFrames.front(),
        *std::min_element(result.psnr.begin(), result.psnr.end()), result.largestChunkCount,
        result.framesOfThreeChunks);
}

TEST_F(DesktopCaptureChain, LosingChunkOneOfFrameZeroShowsTheNextKeyFrameRight) {
    if (InParent("LosingChunkOneOfFrameZeroShowsTheNextKeyFrameRight")) {
        if (skipped_) GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }
    const auto result = RunChain(Shown(), 0, true, 1, false);
    ASSERT_GE(result.psnr.size(), 1u);
    // Frame 0 lacks a chunk for good, so the first picture must come from a later frame that
    // decodes without it.
    EXPECT_NE(result.decodedFrames.front(), 0u);
    for (double p : result.psnr) EXPECT_GE(p, 30.0);
    std::printf(
        "decoded %zu frames, first %u, lowest %.1f dB, largest frame %u chunks, %d of 3 or more\n",
        result.psnr.size(), result.decodedFrames.front(),
        *std::min_element(result.psnr.begin(), result.psnr.end()), result.largestChunkCount,
        result.framesOfThreeChunks);
}

TEST_F(DesktopCaptureChain, AMovingPictureOfSeveralChunksStaysAbove30dB) {
    if (InParent("AMovingPictureOfSeveralChunksStaysAbove30dB")) {
        if (skipped_) GTEST_SKIP() << "xvfb-run is not installed";
        return;
    }
    // Waits for 16 decoded frames and 4 sent frames of three or more chunks. Without loss, a low
    // value points to capture, codec or chunking.
    const auto result = RunChain(Shown(), 0, false, 16, true, 4);
    ASSERT_GE(result.psnr.size(), 16u);
    EXPECT_GE(result.framesOfThreeChunks, 4);
    for (double p : result.psnr) EXPECT_GE(p, 30.0);
    std::printf(
        "decoded %zu frames, first %u, lowest %.1f dB, largest frame %u chunks, %d of 3 or more\n",
        result.psnr.size(), result.decodedFrames.front(),
        *std::min_element(result.psnr.begin(), result.psnr.end()), result.largestChunkCount,
        result.framesOfThreeChunks);
}

}  // namespace
}  // namespace kal
