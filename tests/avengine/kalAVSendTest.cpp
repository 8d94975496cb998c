/*
 * Checks TkalAVSend as it is built without outside parts, where starts are counted: the first one
 * opens the capture, microphone and relay sender, later ones only raise the count, and the stop
 * that brings it to zero closes everything. Tests of plain state use a sender without fakes, while
 * the others push pictures and sound through fake devices. Where a relay takes part, media pass
 * only once it has accepted the sender, so such a test keeps calling Step until Registered is
 * true.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "avengine/kalAVSend.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/RelayRig.h"

namespace kal {
namespace {

using test::MediaOn;

// A panel receiver that remembers each change of its source.
struct RecordingReceiver : TAVLocalReceiver {
    // True for an attach and false for a detach, in the order they came.
    std::vector<bool> changes;
    void SetLocalSource(bool attached) override { changes.push_back(attached); }
};

// Starts as user 0 named "0" with camera 2, no media file and registration 77. Only the relay's
// address and port can be chosen, so a test can tell two starts apart.
void StartOnce(TkalAVSend& send, std::uint32_t relay = 0x0100007F, std::uint16_t port = 9000) {
    send.Start(0, "0", relay, port, 2, "", 77);
}

TEST(kalAVSend, FirstStartSendsWithItsParametersLaterStartsOnlyCount) {
    TkalAVSend send;
    EXPECT_FALSE(send.Sending());
    StartOnce(send, 0x0100007F, 9000);
    // A different relay on purpose: the getters below must still give the first start's address
    // and port.
    StartOnce(send, 0x0200007F, 9001);
    EXPECT_TRUE(send.Sending());
    EXPECT_EQ(send.Count(), 2);
    EXPECT_EQ(send.RelayIP(), 0x0100007Fu);
    EXPECT_EQ(send.RelayPort(), 9000);
    EXPECT_EQ(send.CaptureDevice(), 2);
    EXPECT_EQ(send.Registration(), 77u);
    EXPECT_EQ(send.NickName(), "0");
    EXPECT_TRUE(send.AudioEnabled());

    send.Stop();
    EXPECT_TRUE(send.Sending()) << "one user of the capture is left";
    send.Stop();
    EXPECT_FALSE(send.Sending());
    send.Stop();
    EXPECT_EQ(send.Count(), 0) << "a stop too many must not go below zero";
    // If the extra stop had taken the count to -1, this start would bring it to 0 and not to 1.
    StartOnce(send);
    EXPECT_EQ(send.Count(), 1);
}

TEST(kalAVSend, AudioAndPauseStateFollowTheCallsAndResetOnANewStart) {
    TkalAVSend send;
    StartOnce(send);
    send.EnableAudio(false);
    send.PauseCapture();
    EXPECT_FALSE(send.AudioEnabled());
    EXPECT_TRUE(send.CapturePaused());
    EXPECT_TRUE(send.Sending()) << "a paused capture keeps the sender started";
    send.ResumeCapture();
    EXPECT_FALSE(send.CapturePaused());
    send.PauseCapture();
    // The only start is undone here, so the count reaches zero and the next start is a first one
    // again. That is what clears the pause and turns audio back on.
    send.Stop();
    StartOnce(send);
    EXPECT_FALSE(send.CapturePaused());
    EXPECT_TRUE(send.AudioEnabled());
}

TEST(kalAVSend, AttachedReceiversShowTheOwnCaptureUntilDetached) {
    RecordingReceiver video, audio, other;
    {
        // The inner block ends the sender while the receivers live on, so what its destructor
        // tells them can be checked afterwards.
        TkalAVSend send;
        send.AttachVideoRecv(video);
        // The second attach adds no entry and sends no second notice; the list of changes below
        // holds a single true.
        send.AttachVideoRecv(video);
        send.AttachAudioRecv(audio);
        EXPECT_EQ(send.VideoRecvs().size(), 1u);
        EXPECT_EQ(send.AudioRecvs().size(), 1u);
        // Detaching a receiver that was never attached must not tell it anything.
        send.DetachVideoRecv(other);
        EXPECT_TRUE(other.changes.empty());
        send.DetachVideoRecv(video);
        EXPECT_TRUE(send.VideoRecvs().empty());
        EXPECT_EQ(video.changes, (std::vector<bool>{true, false}));
    }
    // The sender's end releases what is still attached.
    EXPECT_EQ(audio.changes, (std::vector<bool>{true, false}));
}

enum class Call { Start, Stop };

struct CountCase {
    std::string name;
    std::vector<Call> calls;
    int count;
    bool running;  // capture, microphone and relay sender
};

TEST(kalAVSend, TheStartCountDecidesWhenEverythingRuns) {
    const std::vector<CountCase> cases = {
        {"one start runs everything", {Call::Start}, 1, true},
        {"two starts and one stop: sending goes on",
         {Call::Start, Call::Start, Call::Stop},
         1,
         true},
        {"the second stop ends it", {Call::Start, Call::Start, Call::Stop, Call::Stop}, 0, false},
        {"a stop without a start changes nothing", {Call::Stop}, 0, false},
        {"a stop too many stays at zero", {Call::Start, Call::Stop, Call::Stop}, 0, false},
        {"a start after the end runs again", {Call::Start, Call::Stop, Call::Start}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDevices devices;
        // StartOnce asks for camera 2, and devices count from 0, so three are needed for it to
        // exist.
        devices.cameras = 3;
        TkalAVSend send(devices.Backends());
        int firstStarts = 0;
        for (Call call : c.calls) {
            if (call == Call::Start) {
                // The count is read before the call, since a start is a first one only when it
                // finds zero. Start, Start, Stop gives 1 first start; Start, Stop, Start gives 2.
                if (send.Count() == 0) ++firstStarts;
                StartOnce(send, test::MediaRelay::Loopback(), 9);  // the discard port
            } else {
                send.Stop();
            }
        }
        EXPECT_EQ(send.Count(), c.count);
        EXPECT_EQ(send.Started(), c.running);
        EXPECT_EQ(send.Active(), c.running);
        EXPECT_EQ(devices.camera != nullptr, c.running);
        // The source is null when no microphone is open, so the pointer is tested before Running
        // is asked.
        EXPECT_EQ(devices.source != nullptr && devices.source->Running(), c.running);
        EXPECT_EQ(send.SendUDP().Started(), c.running);
        EXPECT_EQ(devices.sourceStarts, firstStarts) << "later starts only count";
    }
}

// Waits until the relay accepted the sender, stepping its registration timer.
void WaitRegistered(TkalAVSend& send) {
    // The relay answers in real time, so the loop sleeps between steps and gives up after 4000
    // turns of 5 ms, about 20 seconds.
    for (int i = 0; i < 4000 && !send.SendUDP().Registered(); ++i) {
        send.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(send.SendUDP().Registered());
}

TEST(kalAVSend, VideoGoesOutOnChannel1AndAudioOnChannel2UntilTheLastStop) {
    test::RelayRig relay;
    test::FakeDevices devices;
    TkalAVSend send(devices.Backends());
    send.Start(42, "me", relay.Ip(), relay.ControlPort(), 0, "", relay.VideoSingle());
    // Two starts and the one stop below leave a count of 1, so the media pushed afterwards must
    // still reach the relay.
    send.Start(42, "me", relay.Ip(), relay.ControlPort(), 0, "", relay.VideoSingle());
    WaitRegistered(send);
    send.Stop();

    devices.camera->Push();
    devices.source->Push(test::Sine(440, 1600));
    ASSERT_TRUE(
        relay->WaitUntil([](const test::MediaRelayStats& s) { return s.firstCopies >= 2; }));
    // The picture goes through the real compressor and may leave as several chunks, so only a
    // lower limit is checked; the sound must make exactly one packet.
    EXPECT_GE(MediaOn(relay, 1), 1) << "a video chunk";
    EXPECT_EQ(MediaOn(relay, 2), 1) << "one 100 ms audio packet";
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(relay->Violations().empty()) << relay->Violations().front();

    send.Stop();
    EXPECT_FALSE(send.Sending());
    EXPECT_EQ(devices.camera, nullptr);
    EXPECT_EQ(devices.source, nullptr);
}

TEST(kalAVSend, MediaHandedOverBeforeTheRelayAcceptedAreDropped) {
    test::MediaRelayKnobs silent;
    // This relay takes registrations but does not answer them, which keeps the sender in the state
    // between asking and being accepted.
    silent.silent = true;
    test::RelayRig relay(silent);
    test::FakeDevices devices;
    TkalAVSend send(devices.Backends());
    send.Start(42, "me", relay.Ip(), relay.ControlPort(), 0, "", relay.VideoSingle());
    // Waiting for the first registration makes sure that the relay is being reached, so a count of
    // zero at the end means dropped media and not a dead connection.
    ASSERT_TRUE(relay->WaitUntil(
        [](const test::MediaRelayStats& s) { return s.senderRegistrations >= 1; }));
    devices.camera->Push();
    devices.source->Push(test::Sine(440, 1600));
    EXPECT_FALSE(send.SendUDP().Registered());
    send.Stop();  // nothing can be in flight after the stop
    EXPECT_EQ(relay->Stats().firstCopies, 0);
}

TEST(kalAVSend, AttachedAudioReceiversGetTheOwnLevelAtEachStep) {
    struct LevelReceiver : TAVLocalReceiver {
        std::vector<int> levels;
        void SetLocalSource(bool) override {}
        void LocalLevel(int level) override { levels.push_back(level); }
    } panel;
    test::FakeDevices devices;
    TkalAVSend send(devices.Backends());
    send.AttachAudioRecv(panel);
    StartOnce(send, test::MediaRelay::Loopback(), 9);
    // A step with no sound captured must report no level at all, not a level of 0.
    send.Step();
    EXPECT_TRUE(panel.levels.empty()) << "nothing captured yet";
    devices.source->Push(test::Sine(440, 1600, 15000));
    send.Step();
    // One step after the sound gives exactly one level, and it must lie between 1 and 100.
    ASSERT_EQ(panel.levels.size(), 1u);
    EXPECT_GT(panel.levels[0], 0);
    EXPECT_LE(panel.levels[0], 100);
}

TEST(kalAVSend, AMediaFileNamedPlaysInPlaceOfTheCamera) {
    test::FakeDevices devices;
    // The file gets a size of its own, so a width of 200 below shows that the picture source is
    // the file.
    devices.fileWidth = 200;
    devices.fileHeight = 150;
    TkalAVSend send(devices.Backends());
    send.Start(0, "0", test::MediaRelay::Loopback(), 9, 3, "clip.avi", 77);
    EXPECT_TRUE(send.Capturing()) << "camera 3 does not exist, the file does";
    EXPECT_EQ(send.CaptureForm().Width(), 200);
    EXPECT_EQ(send.MediaFile(), "clip.avi");
}

}  // namespace
}  // namespace kal
