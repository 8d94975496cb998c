// Mouth to ear and glass to glass through the scripted media relay on loopback, each as a
// ratio to the playout delay that the jitter buffers fix (audio 1000 ms, video 2000 ms in the
// messaging client): 1.00 would mean capture, coding, the relay, reassembly and decoding cost
// nothing beyond the buffer. Both paths run in real time with the test back ends: a 440 Hz
// tone as microphone and the test pattern as camera, timed where they hand over a buffer
// (mouth: a 100 ms chunk is complete; glass: a frame leaves the camera), and timed again where
// the watching side gives the decoded sound to the speakers and the picture to the panel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avengine/AudioRecv.h"
#include "avengine/RecvClient.h"
#include "avengine/VideoCache.h"
#include "avengine/kalAVSend.h"
#include "platform/base/Keys.h"
#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "tests/peers/MediaRelay.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kUser = 777;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When the device handed over each buffer, in order.
struct HandOvers {
    std::mutex lock;
    std::vector<Steady::time_point> at;
    void Note() {
        std::lock_guard guard(lock);
        at.push_back(Steady::now());
    }
    std::vector<Steady::time_point> Copy() {
        std::lock_guard guard(lock);
        return at;
    }
};

// A device wrapped so that each buffer it delivers is timed first.
class TimedMicrophone final : public kal::AudioSource {
public:
    explicit TimedMicrophone(HandOvers& times) : times_(times) {}
    bool Start(const kal::AudioFormat& format, OnPcm onPcm) override {
        return tone_.Start(format, [this, onPcm](const std::uint8_t* pcm, std::size_t bytes) {
            times_.Note();
            onPcm(pcm, bytes);
        });
    }
    void Stop() override { tone_.Stop(); }

private:
    HandOvers& times_;
    kal::ToneSource tone_{440, 0.4};
};

class TimedCamera final : public kal::FrameSource {
public:
    explicit TimedCamera(HandOvers& times) : times_(times) {}
    bool Start(int width, int height, int fps, OnFrame onFrame) override {
        return pattern_.Start(
            width, height, fps,
            [this, onFrame](const std::uint8_t* bgr, std::size_t bytes, int w, int h) {
                times_.Note();  // the pattern's k-th frame shows number k
                onFrame(bgr, bytes, w, h);
            });
    }
    void Stop() override { pattern_.Stop(); }

private:
    HandOvers& times_;
    kal::PatternFrameSource pattern_;
};

template <typename Step, typename Done>
bool StepUntil(Step step, Done done, Steady::duration limit) {
    const auto end = Steady::now() + limit;
    while (!done()) {
        if (Steady::now() > end) return false;
        step(kal::Tick());
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Summary {
    double meanMs = 0;
    double maxMs = 0;
    std::size_t samples = 0;
};

Summary Summarise(const std::vector<double>& ms) {
    Summary s;
    s.samples = ms.size();
    if (ms.empty()) return s;
    s.meanMs = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    s.maxMs = *std::max_element(ms.begin(), ms.end());
    return s;
}

Summary AudioMouthToEar(kal::test::MediaRelay& relay) {
    HandOvers mouth;
    std::mutex lock;
    std::vector<Steady::time_point> ear;
    kal::MediaBackends sendDevices;
    sendDevices.MakeAudioInput = [&] { return std::make_unique<TimedMicrophone>(mouth); };
    kal::TkalAVSend send(sendDevices);
    kal::TkalRecvUDP recvUdp;
    kal::TkalAudioRecv recv;
    recv.OnAudioOut = [&](const std::uint8_t*, std::size_t, int) {
        std::lock_guard guard(lock);
        ear.push_back(Steady::now());
    };
    // Packet k of a run carries chunk k of the microphone; the first ones (before the relay
    // accepted the sender) never leave, so the pairing starts at the first that came.
    std::optional<std::uint32_t> firstSeq;
    recvUdp.OnAVPack = [&](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
        if (channel != kal::TkalAVSend::kAudioChannel) return;
        if (const auto h = kal::TAudioPackHeader::Parse({p, size})) {
            std::lock_guard guard(lock);
            if (!firstSeq) firstSeq = h->Seq;
        }
        recv.Add(p, size);
    };
    const std::uint32_t vs = relay.Knobs().videoSingle;
    auto step = [&](std::uint32_t now) {
        send.Step();
        recvUdp.Step(now);
        recv.Step();
    };
    recvUdp.Start(kUser, relay.Ip(), relay.ControlPort(), vs, 1u << 1);
    recv.Start(kUser, "", false, 0, 0);
    StepUntil(
        step, [&] { return recvUdp.State() == kal::TRelayState::Accepted; }, 5s);
    send.Start(kUser, "me", relay.Ip(), relay.ControlPort(), -1, "", vs);  // no camera
    constexpr std::size_t kPackets = 30;
    StepUntil(
        step,
        [&] {
            std::lock_guard guard(lock);
            return ear.size() >= kPackets;
        },
        10s);
    send.Stop();
    recvUdp.Stop();
    const auto mouths = mouth.Copy();
    std::lock_guard guard(lock);
    std::vector<double> ms;
    const std::size_t first = firstSeq.value_or(0);
    for (std::size_t k = 0; k < ear.size() && first + k < mouths.size(); ++k)
        ms.push_back(Ms(ear[k] - mouths[first + k]));
    return Summarise(ms);
}

Summary VideoGlassToGlass(kal::test::MediaRelay& relay) {
    HandOvers glass;
    std::mutex lock;
    std::map<std::uint32_t, Steady::time_point> shown;  // pattern number -> when
    kal::MediaBackends sendDevices;
    sendDevices.MakeFrameSource = [&](int, const std::string&) {
        return std::make_unique<TimedCamera>(glass);
    };
    kal::TkalAVSend send(sendDevices);
    send.SetVideoMode(kal::TVideoDispMode::vm320);
    kal::TkalRecvUDP recvUdp;
    kal::TVideoCache cache;
    cache.SetMaxCacheTick(2000);
    cache.SetOnFrame([&](const std::uint8_t* f, std::size_t) {
        if (!f) return;
        const auto now = Steady::now();
        const auto h = kal::TVideoPackHeader::Read(f);
        const auto n =
            kal::ReadPatternNumber(f + kal::TVideoPackHeader::kSize, static_cast<int>(h.Width),
                                   static_cast<int>(h.Height));
        std::lock_guard guard(lock);
        if (n) shown.emplace(*n, now);
    });
    recvUdp.OnAVPack = [&](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
        if (channel == kal::TkalAVSend::kVideoChannel) cache.Add(p, size);
    };
    const std::uint32_t vs = relay.Knobs().videoSingle;
    auto step = [&](std::uint32_t now) {
        send.Step();
        recvUdp.Step(now);
        cache.Step();
    };
    recvUdp.Start(kUser, relay.Ip(), relay.ControlPort(), vs, 1u << 0);
    cache.Start();
    StepUntil(
        step, [&] { return recvUdp.State() == kal::TRelayState::Accepted; }, 5s);
    send.Start(kUser, "me", relay.Ip(), relay.ControlPort(), 0, "", vs);
    constexpr std::size_t kPictures = 20;
    StepUntil(
        step,
        [&] {
            std::lock_guard guard(lock);
            return shown.size() >= kPictures;
        },
        15s);
    send.Stop();
    recvUdp.Stop();
    cache.Stop();
    const auto glasses = glass.Copy();
    std::lock_guard guard(lock);
    std::vector<double> ms;
    for (const auto& [n, at] : shown)
        if (n < glasses.size()) ms.push_back(Ms(at - glasses[n]));
    return Summarise(ms);
}

void Report(const char* what, const Summary& s, double bufferMs) {
    std::printf("%-22s %3zu samples  mean %7.1f ms  max %7.1f ms  x buffer %.3f (max %.3f)\n", what,
                s.samples, s.meanMs, s.maxMs, s.meanMs / bufferMs, s.maxMs / bufferMs);
}

}  // namespace

int main() {
    kal::Keys::SetFile(KAL_TEST_KEYS);
    kal::test::MediaRelay relay;
    std::printf("Through the media relay on loopback, as a ratio to the fixed playout delay:\n");
    Report("audio mouth to ear", AudioMouthToEar(relay), 1000);
    Report("video glass to glass", VideoGlassToGlass(relay), 2000);
    return 0;
}
