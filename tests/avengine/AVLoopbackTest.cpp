// The audio and video paths end to end on loopback: the own sender's classes, the scripted
// relay with its seeded loss and reordering, the watching side's relay receiver and jitter
// buffers, with the test back ends (a WAV file as microphone, the pattern as camera, a
// recording sink as speakers). These run in real time, a few seconds each; the step loop
// stands in for the programs' main-thread timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#include "avengine/AudioRecv.h"
#include "avengine/AudioSend.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "avengine/VideoCache.h"
#include "avengine/kalAVSend.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/RecordingSink.h"
#include "platform/codec/WavData.h"
#include "platform/codec/WavFileSource.h"
#include "support/VideoQuality.h"
#include "support/WaitFor.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::StepUntil;

constexpr std::uint32_t kSender = 4242;
// One bit for each channel the watching end asks for when it starts: the audio path asks for sound
// alone, the video path for pictures alone.
constexpr std::uint32_t kAudioMask = 1u << 1;
constexpr std::uint32_t kVideoMask = 1u << 0;

// The power of one frequency in 16-bit mono PCM at 16 kHz (Goertzel).
double Power(const std::vector<std::uint8_t>& pcm, std::size_t from, double hz) {
    // The filter's only coefficient, about 1.970 for 440 Hz. The loop carries just the last two
    // states, and the return value is the squared magnitude. It grows with the number of samples,
    // so compare only results taken over the same stretch of sound.
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / 16000);
    double s1 = 0;
    double s2 = 0;
    // `from` is a byte offset and must be even to begin on a sample; an odd byte at the end is
    // left out.
    for (std::size_t i = from; i + 1 < pcm.size(); i += 2) {
        // Low byte first. The cast brings the sign back: bytes FF FF make 65535, which becomes -1.
        const auto v = static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8);
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// A 440 Hz WAV file of `ms` milliseconds in a folder of the test's own.
fs::path WriteTone(int ms) {
    // The process id keeps test programs that run at the same time from overwriting each other's
    // file.
    const fs::path dir = fs::temp_directory_path() / ("kal-av-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "tone440.wav";
    // At 16 kHz a millisecond is 16 samples, so 4000 ms make 64000 of them.
    const auto pcm = test::Sine(440, 16 * ms, 12000);
    const auto bytes = WavData::Build(1, 16000, 16, pcm);
    // The stream is a temporary: it is closed and flushed at the end of this statement, so the
    // file is complete before anyone opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The own microphone through the relay to a watching receiver's speakers.
struct AudioPath {
    test::RelayRig relay;
    // Must stay above `audio`, whose microphone is made from this path: members are initialised in
    // the order of their declaration, not in that of the constructor's list.
    fs::path wav;
    // Not owned: the factory in Speakers() hands the sink itself to its caller and only notes the
    // address here. Null until the receiver has made its output.
    RecordingSink* sink = nullptr;
    TkalSendUDP sendUdp;
    TkalAudioSend audio;
    TkalRecvUDP recvUdp;
    TkalAudioRecv recv;

    // Guards the three containers below, which the packet callbacks fill while Run's conditions
    // read them.
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> sent;  // packets as they left
    std::set<std::uint32_t> arrived;              // sequence numbers at the receiver
    std::set<std::uint32_t> queued;               // taken by the jitter buffer
    int played = 0;

    AudioPath(test::MediaRelayKnobs knobs, int ms)
        : relay(knobs), wav(WriteTone(ms)), audio(MicrophoneFrom(wav)), recv(Speakers()) {
        audio.OnAudioData = [this](const std::uint8_t* p, std::size_t size) {
            {
                // The packet is noted before it is sent, so that it cannot arrive while still
                // absent from `sent`. The guard's own block ends first, which keeps the lock from
                // being held during the send.
                std::lock_guard guard(lock);
                sent.emplace_back(p, p + size);
            }
            sendUdp.SendData(TkalAVSend::kAudioChannel, p, size);
        };
        recvUdp.OnAVPack = [this](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
            if (channel != TkalAVSend::kAudioChannel) return;
            const auto header = TAudioPackHeader::Parse({p, size});
            // A negative result means the jitter buffer did not take the packet; it then counts as
            // arrived but not as queued. Both are sets, so a packet that comes twice, as first
            // copy and as resend, counts once.
            const int index = recv.Add(p, size);
            std::lock_guard guard(lock);
            if (header) arrived.insert(header->Seq);
            if (header && index >= 0) queued.insert(header->Seq);
        };
        recv.OnAudioOut = [this](const std::uint8_t*, std::size_t, int) { ++played; };
    }
    static MediaBackends MicrophoneFrom(const fs::path& wav) {
        MediaBackends b;
        // The path is captured by value, because the factory may be called after the argument is
        // gone.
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
        recv.Step();
    }
    // Registers both ends, then speaks `packets` packets and a few more (a lost packet shows
    // only to a later one), and plays out what comes.
    void Run(std::size_t packets) {
        const std::uint32_t vs = relay.VideoSingle();
        sendUdp.Start(kSender, relay.Ip(), relay.ControlPort(), vs);
        recvUdp.Start(kSender, relay.Ip(), relay.ControlPort(), vs, kAudioMask);
        recv.Start(kSender, "friend", false, 0, 0);
        // The microphone waits for all three conditions. Packets that left before the relay had a
        // subscriber could pass with nobody to receive them, and the tests look for packets from
        // number 0 on.
        ASSERT_TRUE(StepUntil([this] { Step(Tick()); },
                              [this] {
                                  return sendUdp.Registered() &&
                                         recvUdp.State() == TRelayState::Accepted &&
                                         !relay->Subscribers().empty();
                              }));
        audio.Start(kSender, "me", relay.Ip(), relay.ControlPort());
        ASSERT_TRUE(StepUntil([this] { Step(Tick()); },
                              [&] {
                                  std::lock_guard guard(lock);
                                  return sent.size() >= packets + kRevealing;
                              }));
        audio.Stop();
        // Until everything that came has played. What is lost for good never comes: its
        // resend requests are over well within half a second of the last packet.
        const auto stopped = std::chrono::steady_clock::now();
        // Not asserted: if the time runs out, the test's own checks tell what is absent. With 23
        // packets sent and one lost for good, `queued` stops at 22, so the first half turns true
        // only after 500 ms; the wait then ends when the buffer is empty and 22 have played.
        StepUntil([this] { Step(Tick()); },
                  [&] {
                      std::lock_guard guard(lock);
                      const bool allCame = queued.size() >= sent.size();
                      const bool nackingOver = std::chrono::steady_clock::now() - stopped > 500ms;
                      return (allCame || nackingOver) && recv.Cache().Count() == 0 &&
                             played >= static_cast<int>(queued.size());
                  });
        sendUdp.Stop();
        recvUdp.Stop();
    }
    // With 20 packets asked for, the microphone runs until at least 23 have left, so the loss of
    // number 19 can still be shown by 20, 21 or 22.
    static constexpr std::size_t kRevealing = 3;
    std::vector<std::uint32_t> SentSeqs() {
        std::lock_guard guard(lock);
        std::vector<std::uint32_t> seqs;
        for (const auto& p : sent) seqs.push_back(TAudioPackHeader::Parse(p)->Seq);
        return seqs;
    }
};

test::MediaRelayKnobs Lossy(std::uint32_t seed) {
    test::MediaRelayKnobs knobs;
    knobs.seed = seed;
    knobs.dropFirst = 0.1;
    knobs.reorder = 0.2;
    return knobs;
}

// The seeds keep the channel's very first datagram: nothing before it could show its loss.
TEST(AudioLoopback, A440HzToneCrossesALossyRelayWholeThroughResends) {
    constexpr std::size_t kPackets = 20;
    // The tone outlasts the run: 23 packets of 100 ms need 2.3 of its 4 seconds.
    AudioPath path(Lossy(12), 4000);
    path.Run(kPackets);
    const auto stats = path.relay->Stats();
    const auto seqs = path.SentSeqs();
    ASSERT_GE(seqs.size(), kPackets);
    // Numbering starts at 0 without gaps, which the loop over `queued` below relies on when it
    // uses plain counts as sequence numbers.
    for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i);
    for (const auto& p : path.sent) EXPECT_EQ(p.size(), 16u + 400u) << "400 bytes of Opus";

    std::lock_guard guard(path.lock);
    // Only the packets asked for are checked. Those sent after them may be lost with nothing
    // behind them to show it.
    for (std::uint32_t s = 0; s < kPackets; ++s)
        EXPECT_TRUE(path.queued.count(s)) << "packet " << s << " reached the jitter buffer";
    // Guards the test itself: had the relay dropped nothing, the checks above would pass without a
    // single resend being tried.
    EXPECT_GT(stats.droppedFirst, 0) << "the relay lost first copies";
    EXPECT_GT(stats.resends, 0) << "and the sender sent them again";
    EXPECT_EQ(path.recv.LostPackets(), 0u);
    EXPECT_TRUE(path.relay->Violations().empty()) << path.relay->Violations().front();

    ASSERT_NE(path.sink, nullptr);
    const auto pcm = path.sink->Recorded();
    // 100 ms are 1600 samples of two bytes, 3200 bytes a packet, so 20 packets give at least
    // 64000.
    ASSERT_GE(pcm.size(), kPackets * 3200) << "100 ms of sound for every packet";
    const std::size_t skip = 3200;  // the coder's first frame starts from silence
    const double tone = Power(pcm, skip, 440);
    // A factor of 50 in power is about 17 dB. The list holds near neighbours as well as half and
    // double the tone, where a wrong playing speed or distortion would show.
    for (double other : {220.0, 330.0, 550.0, 880.0, 1000.0, 2000.0, 3000.0})
        EXPECT_GT(tone, 50 * Power(pcm, skip, other)) << other << " Hz";
}

TEST(AudioLoopback, PacketsLostForGoodAreReportedByTheReceiver) {
    auto knobs = Lossy(23);
    knobs.dropNack = 1;
    knobs.dropResend = 1;
    // A channel and a sequence number. The random drops of Lossy still apply, so more than this
    // packet may be missing; the checks below therefore count what did not arrive instead of
    // expecting exactly one.
    knobs.loseForGood = {{TkalAVSend::kAudioChannel, 4}};  // at least one, mid-stream
    AudioPath path(knobs, 4000);
    path.Run(20);
    const auto seqs = path.SentSeqs();

    std::lock_guard guard(path.lock);
    std::set<std::uint32_t> missing;
    for (std::uint32_t s : seqs)
        if (!path.arrived.count(s)) missing.insert(s);
    ASSERT_FALSE(missing.empty());
    EXPECT_TRUE(missing.count(4));
    // A missing tail is followed by nothing that would show the gap.
    std::uint32_t tail = 0;
    // Counts the missing packets at the very end, walking back until one that arrived. With 23
    // sent and 4, 21 and 22 missing, the tail is 2 and the receiver should report 3 - 2 = 1. The
    // comparison comes before the decrement, so the unsigned counter stops properly at zero.
    for (auto s = static_cast<std::uint32_t>(seqs.size()); s-- > 0 && missing.count(s);) ++tail;
    EXPECT_EQ(path.recv.LostPackets(), missing.size() - tail);
    // Holds only if each packet that arrived played exactly once: a repeat or a dropped one would
    // upset the sum.
    EXPECT_EQ(path.played + missing.size(), seqs.size()) << "everything else played";
}

// The own camera (the test pattern) through TkalAVSend and the relay to a watching receiver's
// video jitter buffer.
struct VideoPath {
    // A panel that shows the own picture: it sees every compressed frame the sender makes.
    struct OwnPicture : TAVLocalReceiver {
        // Guards `frames`, which the sender fills through AddLocal and the tests read.
        std::mutex lock;
        std::vector<TVideoPackHeader> frames;
        void SetLocalSource(bool) override {}
        void AddLocal(const std::uint8_t* frame, std::size_t) override {
            std::lock_guard guard(lock);
            frames.push_back(TVideoPackHeader::Read(frame));
        }
    };

    test::RelayRig relay;
    TkalAVSend send;
    TkalRecvUDP recvUdp;
    TVideoCache cache;
    OwnPicture own;
    std::vector<std::vector<std::uint8_t>> pictures;  // the main thread's alone
    int nothingNew = 0;

    explicit VideoPath(test::MediaRelayKnobs knobs) : relay(knobs), send(PatternCamera()) {
        recvUdp.OnAVPack = [this](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
            if (channel == TkalAVSend::kVideoChannel) cache.Add(p, size);
        };
        // The cache calls with null when it has no new picture to show; that is counted, not
        // stored. Real pictures are copied so that the tests can read them after the run.
        cache.SetOnFrame([this](const std::uint8_t* f, std::size_t size) {
            if (f)
                pictures.emplace_back(f, f + size);
            else
                ++nothingNew;
        });
        // Attached before the sender starts, so that `own` sees the first frame, which the tests
        // expect to be a key frame.
        send.AttachVideoRecv(own);
    }
    static MediaBackends PatternCamera() {
        MediaBackends b;
        b.MakeFrameSource = [](int, const std::string&) {
            return std::make_unique<PatternFrameSource>();
        };
        return b;
    }
    void Step(std::uint32_t now) {
        send.Step();
        recvUdp.Step(now);
        cache.Step();
    }
    // The receiver watches first; then the sender films until `pictures` pictures came.
    void Run(TVideoDispMode mode, std::size_t wanted) {
        const std::uint32_t vs = relay.VideoSingle();
        recvUdp.Start(kSender, relay.Ip(), relay.ControlPort(), vs, kVideoMask);
        cache.SetMaxCacheTick(1000);  // the chat room's delay: a shorter run
        cache.Start();
        // The sender may start only once the receiver is accepted. A first key frame that nobody
        // received would leave the opening frames undecodable, and the chunk test counts missing
        // frames from 0.
        ASSERT_TRUE(StepUntil([this] { Step(Tick()); },
                              [this] { return recvUdp.State() == TRelayState::Accepted; }));
        send.SetVideoMode(mode);
        send.Start(kSender, "me", relay.Ip(), relay.ControlPort(), 0, "", vs);
        ASSERT_TRUE(StepUntil([this] { Step(Tick()); }, [&] { return pictures.size() >= wanted; }));
        send.Stop();
        recvUdp.Stop();
        cache.Stop();
    }
};

struct VideoCase {
    TVideoDispMode mode;
    int width;
    int height;
};

TEST(VideoLoopback, ThePatternCrossesALossyRelayAsSharpPicturesWithRegularKeyFrames) {
    for (const VideoCase c :
         {VideoCase{TVideoDispMode::vm176, 176, 144}, VideoCase{TVideoDispMode::vm320, 320, 240}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A new path for each size, so relay statistics, frame numbers and pictures start afresh.
        VideoPath path(Lossy(12));
        path.Run(c.mode, 12);
        const auto stats = path.relay->Stats();
        EXPECT_GT(stats.droppedFirst, 0) << "the relay lost first copies";
        EXPECT_GT(stats.resends, 0) << "and the sender sent them again";
        EXPECT_TRUE(path.relay->Violations().empty()) << path.relay->Violations().front();

        ASSERT_GE(path.pictures.size(), 12u);
        for (const auto& picture : path.pictures) {
            const auto header = TVideoPackHeader::Read(picture.data());
            ASSERT_EQ(header.Width, static_cast<std::uint32_t>(c.width));
            ASSERT_EQ(header.Height, static_cast<std::uint32_t>(c.height));
            // A header of 37 bytes, then three bytes a pixel: 76069 bytes for 176 x 144 and 230437
            // for 320 x 240.
            ASSERT_EQ(picture.size(), 37u + static_cast<std::size_t>(c.width) * c.height * 3);
            const std::uint8_t* bgr = picture.data() + TVideoPackHeader::kSize;
            const auto number = ReadPatternNumber(bgr, c.width, c.height);
            ASSERT_TRUE(number) << "frame " << header.FrameNo << " shows a readable number";
            // The number read out of the picture, not FrameNo, picks the original to compare with,
            // so the camera's count and the sender's need not agree.
            const auto source = PatternFrame(*number, c.width, c.height);
            // For 8-bit values 30 dB is a mean squared error of about 65, some 8 steps in a
            // typical byte.
            EXPECT_GT(test::Psnr(bgr, source.data(), source.size()), 30.0)
                << "frame " << header.FrameNo << ", pattern " << *number;
        }

        std::lock_guard guard(path.own.lock);
        int sinceKey = 0;
        ASSERT_FALSE(path.own.frames.empty());
        EXPECT_TRUE(path.own.frames.front().IsKey());
        for (const auto& f : path.own.frames) {
            // With a key at frame 0, frames 1 to 9 count up to 9 and pass; were frame 10 not a
            // key, it would reach 10 and fail.
            sinceKey = f.IsKey() ? 0 : sinceKey + 1;
            EXPECT_LT(sinceKey, 10) << "a key frame at least every ten frames: " << f.FrameNo;
        }
    }
}

TEST(VideoLoopback, AChunkLostForGoodBlanksThePictureUntilTheNextKeyFrame) {
    test::MediaRelayKnobs knobs;
    // This names a chunk, not a frame. Which frame it belonged to is worked out below from what
    // was not shown.
    knobs.loseForGood = {{TkalAVSend::kVideoChannel, 12}};
    VideoPath path(knobs);
    // Key frames come at least every ten frames, so 25 pictures reach past the one that ends the
    // gap.
    path.Run(TVideoDispMode::vm176, 25);
    EXPECT_TRUE(path.relay->Violations().empty()) << path.relay->Violations().front();

    std::set<std::uint32_t> shown;
    for (const auto& picture : path.pictures)
        shown.insert(TVideoPackHeader::Read(picture.data()).FrameNo);
    std::set<std::uint32_t> keys;
    {
        std::lock_guard guard(path.own.lock);
        for (const auto& f : path.own.frames)
            if (f.IsKey()) keys.insert(f.FrameNo);
    }
    ASSERT_FALSE(shown.empty());
    std::vector<std::uint32_t> missing;
    // Stops at the highest frame shown: later ones may just not have been played yet.
    for (std::uint32_t n = 0; n <= *shown.rbegin(); ++n)
        if (!shown.count(n)) missing.push_back(n);
    ASSERT_FALSE(missing.empty()) << "the frame of the lost chunk is not shown";
    // The first key after the damaged frame, even if that frame was a key itself. With keys 0, 10
    // and 20 and frames 7, 8 and 9 missing it is 10; the last missing plus one is 10 and the count
    // is 10 - 7 = 3. Together the two checks prove one unbroken gap.
    const auto nextKey = keys.upper_bound(missing.front());
    ASSERT_NE(nextKey, keys.end());
    // From the damaged frame to the next key frame nothing new is shown; from it on, pictures.
    EXPECT_EQ(missing.back() + 1, *nextKey);
    EXPECT_EQ(missing.size(), *nextKey - missing.front());
    EXPECT_TRUE(shown.count(*nextKey));
    EXPECT_GT(path.nothingNew, 0);
}

TEST(VideoLoopback, ASizeChangeRestartsAtFrameZeroAndShowsTheNewSizeFromItsKeyFrame) {
    // Run is not used here because it stops the receiver and the cache at its end; both must live
    // through the sender's restart.
    VideoPath path({});
    const std::uint32_t vs = path.relay.VideoSingle();
    const auto step = [&] { path.Step(Tick()); };
    path.recvUdp.Start(kSender, path.relay.Ip(), path.relay.ControlPort(), vs, kVideoMask);
    path.cache.SetMaxCacheTick(1000);
    path.cache.Start();
    ASSERT_TRUE(StepUntil(step, [&] { return path.recvUdp.State() == TRelayState::Accepted; }));
    path.send.SetVideoMode(TVideoDispMode::vm176);
    path.send.Start(kSender, "me", path.relay.Ip(), path.relay.ControlPort(), 0, "", vs);
    ASSERT_TRUE(StepUntil(step, [&] { return path.pictures.size() >= 6; }));
    path.send.Stop();
    const std::size_t before = path.pictures.size();
    path.send.SetVideoMode(TVideoDispMode::vm320);
    path.send.Start(kSender, "me", path.relay.Ip(), path.relay.ControlPort(), 0, "", vs);
    // Pictures of the old size may still come out of the cache after `before` was taken, so only
    // those 320 wide are counted.
    const auto wide = [&] {
        return std::count_if(
            path.pictures.begin() + static_cast<std::ptrdiff_t>(before), path.pictures.end(),
            [](const auto& p) { return TVideoPackHeader::Read(p.data()).Width == 320; });
    };
    ASSERT_TRUE(StepUntil(step, [&] { return wide() >= 6; }));
    path.send.Stop();
    path.recvUdp.Stop();
    path.cache.Stop();

    const auto first = std::find_if(path.pictures.begin(), path.pictures.end(), [](const auto& p) {
        return TVideoPackHeader::Read(p.data()).Width == 320;
    });
    ASSERT_NE(first, path.pictures.end());
    EXPECT_EQ(TVideoPackHeader::Read(first->data()).FrameNo, 0u) << "the new size starts at 0";
    // Once the new size has appeared, no picture of the old size may follow.
    for (auto it = first; it != path.pictures.end(); ++it) {
        const auto header = TVideoPackHeader::Read(it->data());
        ASSERT_EQ(header.Width, 320u);
        ASSERT_EQ(header.Height, 240u);
        ASSERT_EQ(it->size(), 37u + 320u * 240u * 3u);
    }
}

}  // namespace
}  // namespace kal
