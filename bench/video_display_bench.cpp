// The display path of one received frame: a decoded 176 x 144 picture scaled into the friend
// panel's video area (136 x 112) with the 15-bit bilinear scaler, turned upright into the
// picture that is drawn, and painted. Against it, in the same run: a plain copy of the same
// bytes (header and picture) into a buffer of their size. Reported: the path's time over the
// copy's ("x copy"), and the scaler's alone ("scale x copy"). Times are the thread's processor
// time; the panel paints offscreen.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <cstring>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "avengine/VideoScale.h"
#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/kalVideoRecv.h"
#include "platform/codec/PatternFrameSource.h"

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 16;  // different pictures, so no round meets a picture twice in a row

double ThreadNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

std::vector<std::vector<std::uint8_t>> Frames() {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; n < kFrames; ++n) {
        const auto bgr = kal::PatternFrame(static_cast<std::uint32_t>(n), kWidth, kHeight);
        kal::TVideoPackHeader h;
        h.SizeIndex = 1;
        h.Width = kWidth;
        h.Height = kHeight;
        h.FrameLen = static_cast<std::uint32_t>(bgr.size());
        std::vector<std::uint8_t> frame(kal::TVideoPackHeader::kSize + bgr.size());
        h.Write(frame.data());
        std::memcpy(frame.data() + kal::TVideoPackHeader::kSize, bgr.data(), bgr.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}

void ScaleAndDrawIntoTheFriendPanel(benchmark::State& state) {
    const auto frames = Frames();
    kal::TkalVideoRecv panel;
    panel.Init({}, 1);
    panel.StartVideo(1, "friend", 0, false, 0, 0);
    panel.show();
    kal::TVideoDisplay& display = panel.Display();
    auto drawRound = [&] {
        for (const auto& f : frames) {
            display.ShowFrame(f.data(), f.size());
            display.repaint();
        }
    };
    std::vector<std::uint8_t> copy(frames.front().size());
    auto copyRound = [&] {
        for (const auto& f : frames) {
            std::memcpy(copy.data(), f.data(), f.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
    };
    const kal::TDisplayGeometry g = display.Geometry();
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(g.DestWidth) * g.DestHeight * 3);
    auto scaleRound = [&] {
        for (const auto& f : frames) {
            kal::ScaleBilinear24(f.data() + kal::TVideoPackHeader::kSize, kWidth, kHeight,
                                 dest.data(), g.DestWidth, g.DestHeight);
            benchmark::DoNotOptimize(dest.data());
        }
    };
    drawRound();  // warm the caches, the surfaces and the paint machinery
    copyRound();
    scaleRound();

    const double start = ThreadNanos();
    for (auto _ : state) drawRound();
    const double drawNanos = ThreadNanos() - start;

    const double copyStart = ThreadNanos();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) copyRound();
    const double copyNanos = ThreadNanos() - copyStart;

    const double scaleStart = ThreadNanos();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) scaleRound();
    const double scaleNanos = ThreadNanos() - scaleStart;

    if (copyNanos > 0) {
        state.counters["x copy"] = drawNanos / copyNanos;
        state.counters["scale x copy"] = scaleNanos / copyNanos;
    }
    state.counters["frames shown"] = display.FramesShown();
    state.counters["dest w"] = g.DestWidth;
    state.counters["dest h"] = g.DestHeight;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(ScaleAndDrawIntoTheFriendPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
