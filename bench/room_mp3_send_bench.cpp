// The processor time of the room's microphone path: 22050 Hz stereo PCM as the device hands
// it over (in pieces of 20 ms), re-blocked into 2304-byte blocks, queued, encoded to MP3 by the
// 1 ms encode step, stamped with the sender's tick and handed on as packets by the room's audio
// sender. Against it, in the same run: bare LAME, with the same settings, coding the same PCM
// 576 samples a call. Reported: the path's time over bare LAME ("x bare"; 1.00 would mean the
// path adds nothing to the coding) and each one's share of one core in real time. Times are
// the calling thread's processor time; the device's pieces are pushed on that thread.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "chatroom/media/kalAudioSend.h"
#include "platform/codec/MediaStreams.h"
#include "platform/codec/Mp3Codec.h"
#include "platform/codec/Mp3Params.h"

namespace {

constexpr int kRate = 22050;
constexpr int kSeconds = 60;
constexpr std::size_t kBlock = kal::kMp3BlockBytes;
constexpr std::size_t kDevicePiece = kRate * 4 / 50;  // 20 ms of stereo 16-bit
constexpr int kRounds = 5;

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

// A microphone whose PCM the bench hands over on its own thread.
class PushMicrophone final : public kal::AudioSource {
public:
    bool Start(const kal::AudioFormat&, OnPcm onPcm) override {
        onPcm_ = std::move(onPcm);
        return true;
    }
    void Stop() override { onPcm_ = nullptr; }
    void Push(const std::uint8_t* pcm, std::size_t bytes) {
        if (onPcm_) onPcm_(pcm, bytes);
    }

private:
    OnPcm onPcm_;
};

// A voice-like signal: two tones that swell and fade, on whole blocks.
std::vector<std::uint8_t> Speech() {
    const std::size_t blocks = static_cast<std::size_t>(kSeconds) * kRate * 4 / kBlock;
    std::vector<std::uint8_t> pcm(blocks * kBlock);
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * t);
        const auto l =
            static_cast<std::int16_t>(12000 * swell * std::sin(2 * std::numbers::pi * 440 * t));
        const auto r =
            static_cast<std::int16_t>(12000 * swell * std::sin(2 * std::numbers::pi * 660 * t));
        pcm[i * 4] = static_cast<std::uint8_t>(l);
        pcm[i * 4 + 1] = static_cast<std::uint8_t>(l >> 8);
        pcm[i * 4 + 2] = static_cast<std::uint8_t>(r);
        pcm[i * 4 + 3] = static_cast<std::uint8_t>(r >> 8);
    }
    return pcm;
}

double BareLame(const std::vector<std::uint8_t>& pcm, std::size_t& bytes) {
    lame_global_flags* gf = lame_init();
    if (!gf || !kal::FillMp3Params(gf, 48, kRate)) return -1;
    std::vector<short> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), pcm.size());
    std::vector<unsigned char> out(8192);
    const int perCall = static_cast<int>(kBlock / 4);
    bytes = 0;
    const double start = ThreadSeconds();
    for (std::size_t at = 0; at < samples.size(); at += kBlock / 2) {
        const int n = lame_encode_buffer_interleaved(gf, samples.data() + at, perCall, out.data(),
                                                     static_cast<int>(out.size()));
        if (n > 0) bytes += static_cast<std::size_t>(n);
    }
    const double spent = ThreadSeconds() - start;
    lame_close(gf);
    return spent;
}

double SenderPath(const std::vector<std::uint8_t>& pcm, std::size_t& bytes, int& packets) {
    ManualClock clock;
    PushMicrophone* microphone = nullptr;
    kal::MediaBackends devices;
    devices.MakeAudioInput = [&] {
        auto m = std::make_unique<PushMicrophone>();
        microphone = m.get();
        return m;
    };
    kal::room::TkalAudioSend send(devices, clock);
    bytes = 0;
    packets = 0;
    send.OnAudioData = [&](const std::uint8_t*, std::size_t size) {
        bytes += size - 16;
        ++packets;
    };
    send.Start(4711, 0x0100007F, 5000);
    if (!microphone) return -1;
    const double start = ThreadSeconds();
    // The device's pieces do not fall on block boundaries; the encode step runs every
    // millisecond and finds a block about every 26 ms.
    for (std::size_t at = 0; at < pcm.size(); at += kDevicePiece) {
        microphone->Push(pcm.data() + at, std::min(kDevicePiece, pcm.size() - at));
        for (int ms = 0; ms < 20; ++ms) {
            clock.Advance(1);
            send.Step();
        }
    }
    for (int ms = 0; ms < 100; ++ms) {  // what is still queued
        clock.Advance(1);
        send.Step();
    }
    const double spent = ThreadSeconds() - start;
    send.Stop();
    return spent;
}

}  // namespace

int main() {
    const auto pcm = Speech();
    double bare = 1e9, path = 1e9;
    std::size_t bareBytes = 0, pathBytes = 0;
    int packets = 0;
    for (int round = 0; round < kRounds; ++round) {
        bare = std::min(bare, BareLame(pcm, bareBytes));
        path = std::min(path, SenderPath(pcm, pathBytes, packets));
    }
    if (bare <= 0 || path <= 0 || packets == 0) {
        std::printf("the encoder or the microphone did not start\n");
        return 1;
    }
    std::printf("%d s of 22050 Hz stereo in %zu-byte blocks; best of %d rounds\n", kSeconds, kBlock,
                kRounds);
    std::printf("bare LAME                       %7.1f ms  %.4f of a core  %zu bytes\n",
                bare * 1000, bare / kSeconds, bareBytes);
    std::printf(
        "MP3 capture + encoding path     %7.1f ms  %.4f of a core  x bare %.2f  %zu bytes in %d "
        "packets\n",
        path * 1000, path / kSeconds, path / bare, pathBytes, packets);
    return 0;
}
