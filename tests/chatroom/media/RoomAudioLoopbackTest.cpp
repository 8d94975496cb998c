// The chat room's MP3 voice end to end on loopback: a 22050 Hz stereo WAV file (440 Hz left,
// 660 Hz right) as the microphone of 88vox's audio sender, the engine's relay sender, the
// scripted relay losing a tenth of the first copies, the relay receiver, the room's audio
// receiver with its jitter buffer, decoder and ring, and a recording sink as the speakers.
// Real time, about four seconds; the step loop stands in for the program's timers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "avengine/AudioPackHeader.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "avengine/kalAVSend.h"
#include "chatroom/media/kalAudioRecv.h"
#include "chatroom/media/kalAudioSend.h"
#include "platform/codec/RecordingSink.h"
#include "platform/codec/WavData.h"
#include "platform/codec/WavFileSource.h"
#include "support/ToneAnalysis.h"
#include "support/WaitFor.h"
#include "tests/avengine/RelayRig.h"
#include "tests/chatroom/media/RoomAudioFakes.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::StepUntil;

constexpr std::uint32_t kSender = 5151;
constexpr std::uint32_t kAudioMask = 1u << 1;
constexpr int kBlocks = 96;  // 2.5 s of input
constexpr double kRate = 22050;

fs::path WriteInput() {
    const fs::path dir =
        fs::temp_directory_path() / ("kal-roomaudio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "tones.wav";
    const auto bytes = WavData::Build(2, 22050, 16, kal::test::StereoTone(440, 660, kBlocks));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
}

struct Mp3Path {
    kal::test::RelayRig relay;
    fs::path wav = WriteInput();
    RecordingSink* sink = nullptr;
    TkalSendUDP sendUdp;
    TkalAudioSend audio;
    TkalRecvUDP recvUdp;
    TkalAudioRecv recv;

    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> sent;
    std::set<std::uint32_t> arrived;
    std::uint32_t firstAdded = 0;
    std::uint32_t firstPlayed = 0;

    explicit Mp3Path(kal::test::MediaRelayKnobs knobs)
        : relay(knobs), audio(Microphone(wav)), recv(Speakers()) {
        audio.OnAudioData = [this](const std::uint8_t* p, std::size_t size) {
            {
                std::lock_guard guard(lock);
                sent.emplace_back(p, p + size);
            }
            sendUdp.SendData(TkalAVSend::kAudioChannel, p, size);
        };
        recvUdp.OnAVPack = [this](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
            if (channel != TkalAVSend::kAudioChannel) return;
            recv.Add(p, size);
            std::lock_guard guard(lock);
            if (const auto header = TAudioPackHeader::Parse({p, size})) arrived.insert(header->Seq);
            if (firstAdded == 0) firstAdded = Tick();
        };
    }
    static MediaBackends Microphone(const fs::path& wav) {
        MediaBackends b;
        b.MakeAudioInput = [wav] { return std::make_unique<WavFileSource>(wav.string()); };
        return b;
    }
    MediaBackends Speakers() {
        MediaBackends b;
        b.MakeAudioOutput = [this] {
            auto s = std::make_unique<RecordingSink>();
            sink = s.get();
            return s;
        };
        return b;
    }
    void Step(std::uint32_t now) {
        sendUdp.Step(now);
        recvUdp.Step(now);
        audio.Step();
        recv.Step();
        if (firstPlayed == 0 && recv.HasAudioData()) firstPlayed = Tick();
    }
    std::size_t Sent() {
        std::lock_guard guard(lock);
        return sent.size();
    }
};

// The samples of one channel from the first to the last that is not near silence.
std::vector<double> Sounding(const std::vector<std::uint8_t>& stereo, int channel) {
    std::vector<std::uint8_t> shifted(stereo.begin() + 2 * channel, stereo.end());
    const auto all = kal::test::Samples16(shifted, 2);
    std::size_t first = 0;
    std::size_t last = all.size();
    while (first < last && std::abs(all[first]) < 1000) ++first;
    while (last > first && std::abs(all[last - 1]) < 1000) --last;
    return {all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(last)};
}

TEST(RoomAudioLoopback, TwoTonesCrossALossyRelayInTheirChannelsAndAtTheirLength) {
    kal::test::MediaRelayKnobs knobs;
    knobs.seed = 17;
    knobs.dropFirst = 0.1;
    Mp3Path path(knobs);
    const std::uint32_t vs = path.relay.VideoSingle();
    path.sendUdp.Start(kSender, path.relay.Ip(), path.relay.ControlPort(), vs);
    path.recvUdp.Start(kSender, path.relay.Ip(), path.relay.ControlPort(), vs, kAudioMask);
    path.recv.Start(static_cast<std::int32_t>(kSender), false, path.relay.Ip(),
                    path.relay.ControlPort());
    auto step = [&] { path.Step(Tick()); };
    ASSERT_TRUE(StepUntil(step, [&] {
        return path.sendUdp.Registered() && path.recvUdp.State() == TRelayState::Accepted &&
               !path.relay->Subscribers().empty();
    }));

    path.audio.Start(static_cast<std::int32_t>(kSender), path.relay.Ip(), path.relay.ControlPort());
    ASSERT_TRUE(path.audio.HasAudio());
    ASSERT_TRUE(StepUntil(step, [&] { return path.Sent() >= kBlocks; }));
    path.audio.Stop();

    // Until every packet came (the lost first copies by resends) and the ring has played out.
    ASSERT_TRUE(StepUntil(step, [&] {
        std::lock_guard guard(path.lock);
        return path.arrived.size() >= path.sent.size();
    })) << "every packet arrives, lost ones through resends";
    // Every frame has gone to the speakers, or the last few wait for a backlog that no longer
    // comes after an underrun.
    ASSERT_TRUE(StepUntil(step, [&] {
        TAudioPlay* play = path.recv.Player();
        const int backlog = play->WrittenCount() - play->PlayedCount();
        return path.recv.Cache().Count() == 0 && play->Playing() &&
               (backlog == 0 || (play->Underrun() && backlog < 5));
    }));
    const int written = path.recv.Player()->WrittenCount();
    path.sendUdp.Stop();
    path.recvUdp.Stop();

    const auto stats = path.relay->Stats();
    EXPECT_GT(stats.droppedFirst, 0) << "the relay lost first copies";
    EXPECT_GT(stats.resends, 0);
    EXPECT_TRUE(path.relay->Violations().empty()) << path.relay->Violations().front();
    EXPECT_GE(written, kBlocks - 4) << "nearly every packet became a frame of the ring";
    EXPECT_GE(TickDiff(path.firstPlayed, path.firstAdded), 900) << "the 1000 ms buffer";

    ASSERT_NE(path.sink, nullptr);
    const auto recorded = path.sink->Recorded();
    path.recv.Stop();
    const auto left = Sounding(recorded, 0);
    const auto right = Sounding(recorded, 1);
    const double inputSeconds = kBlocks * 576 / kRate;
    EXPECT_NEAR(static_cast<double>(left.size()) / kRate, inputSeconds, 1.0);
    EXPECT_NEAR(static_cast<double>(right.size()) / kRate, inputSeconds, 1.0);
    EXPECT_TRUE(kal::test::Dominant(left, kRate, 440, {220, 330, 550, 660, 880, 1320}))
        << "440 Hz on the left";
    EXPECT_TRUE(kal::test::Dominant(right, kRate, 660, {220, 330, 440, 550, 880, 1320}))
        << "660 Hz on the right";
}

}  // namespace
}  // namespace kal::room
