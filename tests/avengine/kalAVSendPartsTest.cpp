// The sender made with the chat room's parts: no start count, its compressor and microphone
// sender plugged in, panels registered as local-picture and level receivers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avengine/kalAVSend.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::MediaOn;

// What the sender did to its parts, shared with the test after the parts moved in.
struct PartsLog {
    // Calls are kept in order, because the tests compare the whole sequence and not just which
    // calls were made.
    std::vector<std::string> calls;
    int keyInterval = 0;
    int compressFrameRate = 0;
    int videoRate = 0;
    std::vector<TAVLocalReceiver*> levelReceivers;
    // The handler the sender installs. A test calls it to play the part of the microphone.
    TSendAudio::PacketEvent onAudio;
    bool hasMicrophone = true;
    bool audioEnabled = true;
    // Starts at a value that no test passes as a user, so a 0 read later proves that the audio
    // start delivered it.
    std::uint32_t audioUser = 99;
};

// Every raw frame comes out as a "compressed" frame of 37 + 10 bytes with its header kept.
class FakeCompressor final : public TSendVideoCompressor {
public:
    explicit FakeCompressor(PartsLog& log) : log_(log) {}
    void Configure(int keyInterval, int compressFrameRate, int videoRate) override {
        log_.calls.push_back("configure");
        log_.keyInterval = keyInterval;
        log_.compressFrameRate = compressFrameRate;
        log_.videoRate = videoRate;
    }
    void SetCompressFrameRate(int fps) override {
        log_.calls.push_back("rate");
        log_.compressFrameRate = fps;
    }
    void Start() override { log_.calls.push_back("video start"); }
    void Stop() override { log_.calls.push_back("video stop"); }
    // Only FrameLen is changed in the header, to match the 10 bytes that follow it. The output
    // lives in a member, so the pointer handed back stays valid until the next call. At this size
    // a picture fits into one chunk, which lets the relay test count pictures exactly.
    int Compress(const std::uint8_t* frame, std::size_t, std::size_t& outLen,
                 const std::uint8_t*& outFrame) override {
        TVideoPackHeader header = TVideoPackHeader::Read(frame);
        header.FrameLen = 10;
        out_.assign(TVideoPackHeader::kSize + 10, 0x5A);
        header.Write(out_.data());
        outFrame = out_.data();
        outLen = out_.size();
        return 0;
    }

private:
    PartsLog& log_;
    std::vector<std::uint8_t> out_;
};

// A microphone sender without a device. It never produces packets by itself; what it is told goes
// to the log, and the handler it receives is left there for the test to call.
class FakeAudio final : public TSendAudio {
public:
    explicit FakeAudio(PartsLog& log) : log_(log) {}
    void SetOnAudioData(PacketEvent handler) override { log_.onAudio = std::move(handler); }
    void Start(std::uint32_t userId, std::uint32_t, std::uint16_t) override {
        log_.calls.push_back("audio start");
        log_.audioUser = userId;
        active_ = true;
    }
    void Stop() override {
        log_.calls.push_back("audio stop");
        active_ = false;
    }
    bool Active() const override { return active_; }
    bool SetEnableAudio(bool on) override {
        log_.audioEnabled = on;
        // Switching off succeeds in any case; switching on succeeds only with a microphone. With
        // none, on gives false and off gives true.
        return !on || log_.hasMicrophone;
    }
    void AddLevelReceiver(TAVLocalReceiver& r) override { log_.levelReceivers.push_back(&r); }
    void RemoveLevelReceiver(TAVLocalReceiver& r) override { std::erase(log_.levelReceivers, &r); }

private:
    PartsLog& log_;
    bool active_ = false;
};

// Counts the compressed own pictures and remembers each attach and detach in order.
struct Receiver : TAVLocalReceiver {
    std::vector<bool> changes;
    int frames = 0;
    void SetLocalSource(bool attached) override { changes.push_back(attached); }
    void AddLocal(const std::uint8_t*, std::size_t) override { ++frames; }
};

// The log, clock and devices are declared before the sender because it and its parts hold on to
// them. Members are destroyed in reverse order, so the sender goes first and can still stop its
// parts and write to the log.
struct RoomSender {
    PartsLog log;
    test::FakeClock clock{20000};
    test::FakeDevices devices;
    TkalAVSend send{
        TAVSendParts{std::make_unique<FakeCompressor>(log), std::make_unique<FakeAudio>(log)},
        devices.Backends(), clock};

    // A camera picture, a frame time after the last one.
    void Film() {
        // The clock moves before the push, so even the first picture comes a frame time after the
        // start. The camera is used unchecked: call this only while the sender is capturing.
        clock.Advance(125);
        devices.camera->Push();
    }

    // Starts as user 0 with the name "0", camera 0, no media file and registration 31. The default
    // address serves tests that look only at the parts and need no relay to answer.
    void Start(std::uint32_t relayIp = test::MediaRelay::Loopback(), std::uint16_t port = 9) {
        send.Start(0, "0", relayIp, port, 0, "", 31);
    }
};

TEST(kalAVSendParts, EachStartStartsAfreshAndEachStopStops) {
    RoomSender r;
    EXPECT_FALSE(r.send.Counted());
    r.Start();
    EXPECT_EQ(r.log.calls, (std::vector<std::string>{"configure", "video start", "audio start"}));
    r.log.calls.clear();
    r.Start(test::MediaRelay::Loopback(), 19);
    // The old run is taken down completely before the new one is configured: audio stops before
    // video, and on the way up the compressor is configured before it starts, with audio last.
    EXPECT_EQ(r.log.calls, (std::vector<std::string>{"audio stop", "video stop", "configure",
                                                     "video start", "audio start"}))
        << "a second start restarts everything";
    EXPECT_EQ(r.send.RelayPort(), 19) << "with the new start's relay";
    EXPECT_EQ(r.send.Count(), 1);
    r.log.calls.clear();
    r.send.Stop();
    EXPECT_FALSE(r.send.Sending()) << "one stop ends what two starts began";
    EXPECT_EQ(r.log.calls, (std::vector<std::string>{"audio stop", "video stop"}));
    r.log.calls.clear();
    r.send.Stop();
    EXPECT_TRUE(r.log.calls.empty()) << "a stop when stopped does nothing";
    EXPECT_EQ(r.log.audioUser, 0u) << "the room's sender starts as user 0";
    EXPECT_TRUE(r.send.NickName().empty()) << "the shorter video start keeps no name";
}

TEST(kalAVSendParts, TheCompressorGetsTheSendersSettings) {
    RoomSender r;
    r.send.SetKeyInterval(15);
    r.send.SetCompressFrameRate(8);
    r.send.SetVideoRate(2);
    r.Start();
    EXPECT_EQ(r.log.keyInterval, 15);
    EXPECT_EQ(r.log.compressFrameRate, 8);
    EXPECT_EQ(r.log.videoRate, 2);
    // Set after the start on purpose: the new rate must arrive without another start, while the
    // three values above were handed over by Configure.
    r.send.SetCompressFrameRate(4);
    EXPECT_EQ(r.log.compressFrameRate, 4) << "the change reaches the running compressor";
}

TEST(kalAVSendParts, EnableAudioReportsWhetherTheMicrophoneIsAsAsked) {
    struct Case {
        const char* name;
        bool started;
        bool hasMicrophone;
        bool on;
        bool result;
    };
    const Case cases[] = {
        {"on with a microphone", true, true, true, true},
        {"on without a microphone", true, false, true, false},
        {"on before the start", false, true, true, false},
        {"off without a microphone", true, false, false, true},
        {"off before the start", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomSender r;
        r.log.hasMicrophone = c.hasMicrophone;
        if (c.started) r.Start();
        // Before the start, on gives false even though a microphone is there, since nothing is
        // running to use it. The switch itself is still remembered, so AudioEnabled reports what
        // was asked for and not whether it worked: on without a microphone returns false but reads
        // true.
        EXPECT_EQ(r.send.EnableAudio(c.on), c.result);
        EXPECT_EQ(r.log.audioEnabled, c.on) << "the switch reaches the part in any case";
        EXPECT_EQ(r.send.AudioEnabled(), c.on);
    }
}

TEST(kalAVSendParts, PanelsAreLocalPictureAndLevelReceiversWhileAttached) {
    RoomSender r;
    // These are destroyed before the sender, being declared after it, so both are detached before
    // the test ends.
    Receiver video, audio;
    r.send.AttachVideoRecv(video);
    r.send.AttachAudioRecv(audio);
    r.send.AttachAudioRecv(audio);
    EXPECT_EQ(r.log.levelReceivers, (std::vector<TAVLocalReceiver*>{&audio}))
        << "registered once with the microphone sender";
    r.Start();
    r.Film();
    EXPECT_EQ(video.frames, 1) << "the compressed own picture";
    r.send.DetachAudioRecv(audio);
    r.send.DetachVideoRecv(video);
    EXPECT_TRUE(r.log.levelReceivers.empty());
    r.Film();
    EXPECT_EQ(video.frames, 1);
    // Two attaches of the same receiver tell it only once, so one detach is enough to undo them.
    EXPECT_EQ(audio.changes, (std::vector<bool>{true, false}));
}

// A microphone granted with the member's video off starts the sender paused: a picture that
// the camera delivers right after the start goes nowhere until the capture resumes.
TEST(kalAVSendParts, AStartWithThePausedCaptureLetsNoPictureOutUntilResumed) {
    // The running start is the control: its first picture arrives at once, so it counts 1 and then
    // 2. The paused start counts 0 and then 1, which also shows that the picture held back is
    // dropped and not delivered after the resume.
    const struct {
        bool paused;
        int framesBeforeResume;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paused ? "paused start" : "running start");
        Receiver video;  // outlives the sender, which detaches it when it goes
        RoomSender r;
        r.send.AttachVideoRecv(video);
        r.send.Start(0, "0", test::MediaRelay::Loopback(), 9, 0, "", 31, c.paused);
        EXPECT_EQ(r.send.CapturePaused(), c.paused);
        r.Film();
        EXPECT_EQ(video.frames, c.framesBeforeResume);
        // On the running start this resumes a capture that was never paused, which must change
        // nothing.
        r.send.ResumeCapture();
        r.Film();
        EXPECT_EQ(video.frames, c.framesBeforeResume + 1) << "the picture after the resume";
    }
}

TEST(kalAVSendParts, ThePartsOutputLeavesOnItsChannelsAndNothingWhilePaused) {
    test::RelayRig relay;
    RoomSender r;
    r.send.Start(42, "me", relay.Ip(), relay.ControlPort(), 0, "", relay.VideoSingle());
    // Registration needs both clocks: the sender's timers read the fake one, while the relay
    // answers in real time. Each turn moves both by 5 ms, for at most 4000 turns or about 20
    // seconds.
    for (int i = 0; i < 4000 && !r.send.SendUDP().Registered(); ++i) {
        r.send.Step();
        r.clock.Advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(r.send.SendUDP().Registered());
    r.Film();
    const std::vector<std::uint8_t> packet(16 + 20, 1);
    // Sent straight through the sender's handler, as the microphone part would do it.
    r.log.onAudio(packet.data(), packet.size());
    // One picture in one chunk and one audio packet make 2. The relay receives in its own time, so
    // its counts are read only after the wait.
    ASSERT_TRUE(
        relay->WaitUntil([](const test::MediaRelayStats& s) { return s.firstCopies >= 2; }));
    EXPECT_EQ(MediaOn(relay, TkalAVSend::kVideoChannel), 1);
    EXPECT_EQ(MediaOn(relay, TkalAVSend::kAudioChannel), 1);

    r.send.PauseCapture();
    r.Film();
    // Pausing the capture holds back pictures only. This packet must still arrive and takes the
    // total from 2 to 3, which also gives the wait below something to end on.
    r.log.onAudio(packet.data(), packet.size());
    ASSERT_TRUE(
        relay->WaitUntil([](const test::MediaRelayStats& s) { return s.firstCopies >= 3; }));
    EXPECT_EQ(MediaOn(relay, TkalAVSend::kVideoChannel), 1) << "no picture while paused";
    r.send.ResumeCapture();
    r.Film();
    // The resumed picture is the fourth packet and the second on the video channel.
    ASSERT_TRUE(
        relay->WaitUntil([](const test::MediaRelayStats& s) { return s.firstCopies >= 4; }));
    EXPECT_EQ(MediaOn(relay, TkalAVSend::kVideoChannel), 2);
}

}  // namespace
}  // namespace kal
