// The audio path on the programs' own back ends: the private sound server's 440 Hz sine
// microphone through the sender, the scripted relay on loopback and the receiver's jitter
// buffer and decoder to the null-sink speakers, recorded on the speakers' monitor.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "avengine/AudioRecv.h"
#include "avengine/AudioSend.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "platform/media/AudioInput.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/QtMediaBackends.h"
#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kUser = 80001;
constexpr std::uint8_t kAudioChannel = 2;
// Channel n is bit n - 1 of the mask: channel 2 gives 1 << 1 = 2.
constexpr std::uint32_t kAudioOnly = 1u << (kAudioChannel - 1);

// 16 kHz mono from the speakers' monitor, from the first sound on.
class Monitor {
public:
    // Finds the speakers' monitor by its id among the audio inputs. Without it input_ stays null
    // and the result is false, and Stop must then not be called, as it uses input_ unchecked.
    bool Start() {
        for (const QAudioDevice& d : MediaDevices::AudioInputs())
            if (d.id() == test::PulseDaemon::kPlayed) input_ = std::make_unique<AudioInput>(d);
        return input_ &&
               input_->Start({16000, 1, 16}, [this](const std::uint8_t* p, std::size_t n) {
                   std::lock_guard guard(lock_);
                   pcm_.insert(pcm_.end(), p, p + n);
               });
    }
    void Stop() { input_->Stop(); }
    std::vector<double> Sounding() const {
        std::vector<double> all;
        {
            // Held just for the conversion; the search for the first sound works on the copy and
            // does not hold up the capture callback.
            std::lock_guard guard(lock_);
            all = test::Samples16(pcm_);
        }
        // Recording begins before the tone arrives, so leading samples below 1000 in magnitude are
        // dropped. If nothing is that loud the result is empty.
        std::size_t first = 0;
        while (first < all.size() && std::abs(all[first]) < 1000) ++first;
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }

private:
    std::unique_ptr<AudioInput> input_;
    mutable std::mutex lock_;
    std::vector<std::uint8_t> pcm_;
};

TEST(RealAudioPathTest, TheSineMicrophoneIsHeardAt440HzOnTheSpeakersThroughTheRelay) {
    test::RelayRig relay;
    Monitor monitor;
    // Recording starts before anything plays, so the first sound is not missed.
    ASSERT_TRUE(monitor.Start());

    TkalSendUDP up;
    TkalAudioSend microphone(QtMediaBackends());
    std::atomic<int> sent = 0;
    microphone.OnAudioData = [&](const std::uint8_t* packet, std::size_t size) {
        // Counts just the packets that the relay client accepted.
        if (up.SendData(kAudioChannel, packet, size)) ++sent;
    };
    TkalRecvUDP down;
    TkalAudioRecv speakers(QtMediaBackends());
    std::atomic<int> received = 0;
    down.OnAVPack = [&](std::uint8_t channel, const std::uint8_t* data, std::size_t size) {
        if (channel == kAudioChannel && speakers.Add(data, size) >= 0) ++received;
    };

    // Both relay clients start before the audio ends, so the first packets find them started.
    up.Start(kUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle());
    down.Start(kUser, relay.Ip(), relay.ControlPort(), relay.VideoSingle(), kAudioOnly);
    microphone.Start(kUser, "sine", 0, 0);
    speakers.Start(kUser, "sine", false, 0, 0);
    // A failure here ends the test at once instead of after the 30 s of the loop below.
    ASSERT_TRUE(microphone.HasAudio());
    ASSERT_NE(speakers.Receive(), nullptr);

    // The programs' main-thread timers: the relay clients' scans and the 10 ms playout.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    // At 16 kHz mono, 16000 samples are one second of sound. The time limit ends a run in which no
    // sound arrives; the size is asserted again afterwards.
    while (monitor.Sounding().size() < 16000 && std::chrono::steady_clock::now() < limit) {
        // Both clients get the same clock reading in a pass.
        const std::uint32_t now = SystemClock::Instance().Now();
        up.Step(now);
        down.Step(now);
        speakers.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(TkalAudioRecv::kStepInterval));
    }
    // Asked before Stop, while the receiver is still running.
    const bool played = speakers.HasAudioData();
    // The microphone stops before up, because its callback sends through up. The monitor stops
    // last and records until the rest has ended.
    microphone.Stop();
    speakers.Stop();
    down.Stop();
    up.Stop();
    monitor.Stop();

    EXPECT_GE(sent, 10) << "ten 100 ms packets a second";
    EXPECT_GT(received, 0);
    EXPECT_TRUE(played);
    const auto heard = monitor.Sounding();
    ASSERT_GE(heard.size(), 16000u) << "a second of sound on the speakers' monitor";
    EXPECT_TRUE(test::Dominant(heard, 16000, 440));
    EXPECT_TRUE(relay->Violations().empty());
}

}  // namespace
}  // namespace kal
