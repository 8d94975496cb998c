// The processor time per frame of the desktop capture thread at a fixed 1024 × 768 Xvfb
// screen: grab through the thread's own X connection (MIT-SHM), encode with the stream's frame
// settings, save the frame for resends, hand it to the sender. Against it, in the same run: a
// bare encoder call on the picture that thread captured, with the same settings. Reported: the
// capture thread's time over the bare encoder's ("x bare"; 1.00 would mean capture and saving cost
// nothing beside the coding). Without $DISPLAY the benchmark runs itself under xvfb-run.
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "messenger/peer/DesktopState.h"
#include "messenger/peer/widgets/XScreenSource.h"

namespace {

constexpr int kFrames = 60;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Keeps a copy of the first grab (the screen does not change during the run), so that the bare
// encoder codes the very picture that the capture thread coded, without a second connection
// to the display: once the capture thread's has closed, a bare Xvfb resets and clears.
class KeepingScreen final : public kal::DesktopScreen {
public:
    explicit KeepingScreen(std::unique_ptr<kal::DesktopScreen> real) : real_(std::move(real)) {}
    bool Grab() override {
        if (!real_->Grab()) return false;
        if (kept_.empty()) {
            keptStride_ = BytesPerLine();
            kept_.assign(real_->Bits(),
                         real_->Bits() + static_cast<std::size_t>(keptStride_) * Height());
        }
        return true;
    }
    const std::uint8_t* Bits() const override { return real_->Bits(); }
    int BytesPerLine() const override { return real_->BytesPerLine(); }
    int Width() const override { return real_->Width(); }
    int Height() const override { return real_->Height(); }
    // Written once, before the first frame is sent: read once that send has been seen.
    const std::vector<std::uint8_t>& Kept() const { return kept_; }
    int KeptStride() const { return keptStride_; }

private:
    std::unique_ptr<kal::DesktopScreen> real_;
    std::vector<std::uint8_t> kept_;
    int keptStride_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::string self = argv[0];
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self.c_str(),
               static_cast<char*>(nullptr));
        std::fprintf(stderr, "needs $DISPLAY or xvfb-run\n");
        return 1;
    }
    std::mutex lock;
    std::condition_variable done;
    std::vector<double> cpuAtSend;
    KeepingScreen* screen = nullptr;  // owned by the capture thread
    kal::TDesktopState state;
    const bool started = state.StartSharing(
        1,
        [&]() -> std::unique_ptr<kal::DesktopScreen> {
            auto real = kal::OpenXScreen();
            if (!real) return nullptr;
            auto keeping = std::make_unique<KeepingScreen>(std::move(real));
            screen = keeping.get();
            return keeping;
        },
        [&](const std::uint8_t*, const std::uint8_t*, std::size_t, std::stop_token) {
            std::lock_guard guard(lock);
            cpuAtSend.push_back(ThreadCpuMs());
            if (cpuAtSend.size() >= kFrames + 1) done.notify_all();
            return true;
        });
    if (!started || !state.CodecOpen()) {
        std::fprintf(stderr, "no X screen or no codec\n");
        return 1;
    }
    const int width = state.Bitmap().width;
    const int height = state.Bitmap().height;
    std::vector<std::uint8_t> picture;
    int stride = 0;
    {
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return cpuAtSend.size() >= kFrames + 1; });
        picture = screen->Kept();  // the screen lives on the capture thread until Stop
        stride = screen->KeptStride();
    }
    state.Stop();
    // The capture thread's time per frame, after its first (key) frame.
    const double pathMs = (cpuAtSend[kFrames] - cpuAtSend[0]) / kFrames;

    // The bare encoder on the same picture, P-frames after a first key frame.
    kal::TPobbleXVIDReostClass codec;
    if (picture.empty() || !codec.Open(width, height)) {
        std::fprintf(stderr, "no picture or no codec for the bare encoder\n");
        return 1;
    }
    codec.Encode(picture.data(), stride, true);
    const double start = ThreadCpuMs();
    for (int i = 0; i < kFrames; ++i) codec.Encode(picture.data(), stride, false);
    const double bareMs = (ThreadCpuMs() - start) / kFrames;
    std::printf(
        "desktop capture %dx%d: capture thread %.3f ms/frame, bare encoder %.3f ms/frame, "
        "%.2f x bare\n",
        width, height, pathMs, bareMs, pathMs / bareMs);
    return 0;
}
