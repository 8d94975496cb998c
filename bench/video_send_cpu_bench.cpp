// The processor time of the own video's sender path at 8 frames a second, 320 x 240: a camera
// picture taken by the capture (header and copy), compressed, handed to the own picture's
// panel, cut into chunks, stamped and sent through the relay sender's ring to the scripted
// relay on loopback. Against it, in the same run: bare VideoCodec encoding of the same
// pictures. Reported: the path's time over the bare coder's ("x bare", 1.00 would mean the
// path adds nothing to the coding), and the path's share of one core while it keeps up with
// 8 frames a second of video. Times are the sending thread's processor time; the pictures are
// pushed on that thread, as the camera's own thread would deliver them.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "avengine/kalAVSend.h"
#include "platform/base/Keys.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "tests/peers/MediaRelay.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 8;
constexpr int kFrames = 96;  // 12 s of video
constexpr int kRounds = 3;
constexpr std::uint32_t kUser = 4711;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class ManualClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now_; }
    void Advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t now_ = 1000;
};

// A camera whose pictures the bench hands over on its own thread.
class PushCamera final : public kal::FrameSource {
public:
    bool Start(int, int, int, OnFrame onFrame) override {
        onFrame_ = std::move(onFrame);
        return true;
    }
    void Stop() override { onFrame_ = nullptr; }
    void Push(const std::vector<std::uint8_t>& bgr) {
        if (onFrame_) onFrame_(bgr.data(), bgr.size(), kWidth, kHeight);
    }

private:
    OnFrame onFrame_;
};

// A panel showing the own picture, as the sender's listeners do; it keeps nothing.
struct OwnPanel : kal::TAVLocalReceiver {
    std::size_t bytes = 0;
    void SetLocalSource(bool) override {}
    void AddLocal(const std::uint8_t*, std::size_t size) override { bytes += size; }
};

std::vector<std::vector<std::uint8_t>> Pictures() {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < kFrames; ++i)
        pictures.push_back(kal::PatternFrame(static_cast<std::uint32_t>(i), kWidth, kHeight));
    return pictures;
}

double BareEncoding(const std::vector<std::vector<std::uint8_t>>& pictures) {
    auto encoder = kal::VideoEncoder::Create(kal::kVideoCodecDivx);
    kal::VideoEncoderSettings settings;
    settings.Width = kWidth;
    settings.Height = kHeight;
    settings.BitRate = kal::VideoRateBits(static_cast<int>(kal::TVideoRate::vr256));
    settings.KeyInterval = kal::TkalVideoSend::kKeyInterval;
    settings.FramesPerSecond = kFps;
    if (!encoder || !encoder->Open(settings)) return -1;
    std::vector<std::uint8_t> out(encoder->MaxCodedBytes());
    const double start = ThreadSeconds();
    for (const auto& picture : pictures) {
        bool key = false;
        encoder->Encode(picture.data(), out.data(), out.size(), key);
    }
    return ThreadSeconds() - start;
}

double SenderPath(const std::vector<std::vector<std::uint8_t>>& pictures,
                  kal::test::MediaRelay& relay, int& chunksSeen) {
    ManualClock clock;
    PushCamera* camera = nullptr;
    kal::MediaBackends devices;
    devices.MakeFrameSource = [&](int, const std::string&) {
        auto c = std::make_unique<PushCamera>();
        camera = c.get();
        return c;
    };
    kal::TkalAVSend send(devices, clock);
    OwnPanel panel;
    send.AttachVideoRecv(panel);
    send.SetVideoMode(kal::TVideoDispMode::vm320);
    const int before = relay.Stats().firstCopies;
    send.Start(kUser, "me", relay.Ip(), relay.ControlPort(), 0, "", relay.Knobs().videoSingle);
    for (int i = 0; i < 5000 && !send.SendUDP().Registered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!send.SendUDP().Registered() || !camera) return -1;
    const double start = ThreadSeconds();
    for (const auto& picture : pictures) {
        camera->Push(picture);
        clock.Advance(1000 / kFps);
    }
    const double spent = ThreadSeconds() - start;
    send.Stop();
    relay.WaitUntil([&](const kal::test::MediaRelayStats& s) { return s.firstCopies > before; });
    chunksSeen = relay.Stats().firstCopies - before;
    return spent;
}

}  // namespace

int main() {
    kal::Keys::SetFile(KAL_TEST_KEYS);
    kal::test::MediaRelay relay;
    const auto pictures = Pictures();
    double bare = 1e9;
    double path = 1e9;
    int chunks = 0;
    for (int round = 0; round < kRounds; ++round) {
        bare = std::min(bare, BareEncoding(pictures));
        path = std::min(path, SenderPath(pictures, relay, chunks));
    }
    if (bare <= 0 || path <= 0) {
        std::printf("the coder or the relay did not start\n");
        return 1;
    }
    const double videoSeconds = static_cast<double>(kFrames) / kFps;
    std::printf("%d pictures of %d x %d at %d fps (%.0f s of video); best of %d rounds\n", kFrames,
                kWidth, kHeight, kFps, videoSeconds, kRounds);
    std::printf("bare VideoCodec encoding   %7.1f ms  %.4f of a core\n", bare * 1000,
                bare / videoSeconds);
    std::printf(
        "video sender path          %7.1f ms  %.4f of a core  x bare %.2f  (%d chunks "
        "reached the relay in the last round)\n",
        path * 1000, path / videoSeconds, path / bare, chunks);
    return 0;
}
