#include <gtest/gtest.h>

#include <vector>

#include "avengine/kalAVSend.h"
#include "avengine/kalMixer.h"

namespace kal {
namespace {

// A panel receiver that remembers each change of its source.
struct RecordingReceiver : TAVLocalReceiver {
    std::vector<bool> changes;
    void SetLocalSource(bool attached) override { changes.push_back(attached); }
};

void StartOnce(TkalAVSend& send, std::uint32_t relay = 0x0100007F, std::uint16_t port = 9000) {
    send.Start(0, "0", relay, port, 2, "", 77);
}

TEST(kalAVSend, FirstStartSendsWithItsParametersLaterStartsOnlyCount) {
    TkalAVSend send;
    EXPECT_FALSE(send.Sending());
    StartOnce(send, 0x0100007F, 9000);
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
    send.Stop();
    StartOnce(send);
    EXPECT_FALSE(send.CapturePaused());
    EXPECT_TRUE(send.AudioEnabled());
}

TEST(kalAVSend, AttachedReceiversShowTheOwnCaptureUntilDetached) {
    RecordingReceiver video, audio, other;
    {
        TkalAVSend send;
        send.AttachVideoRecv(video);
        send.AttachVideoRecv(video);
        send.AttachAudioRecv(audio);
        EXPECT_EQ(send.VideoRecvs().size(), 1u);
        EXPECT_EQ(send.AudioRecvs().size(), 1u);
        send.DetachVideoRecv(other);
        EXPECT_TRUE(other.changes.empty());
        send.DetachVideoRecv(video);
        EXPECT_TRUE(send.VideoRecvs().empty());
        EXPECT_EQ(video.changes, (std::vector<bool>{true, false}));
    }
    // The sender's end releases what is still attached.
    EXPECT_EQ(audio.changes, (std::vector<bool>{true, false}));
}

TEST(kalMixer, KeepsTheValuesGivenForKnownLinesAndSources) {
    SetMixerVolume(1, 1234);
    SetMixerVolume(0, 65535);
    SetMixerVolume(4, 999);
    SetMixerVolume(-1, 999);
    EXPECT_EQ(GetMixerVolume(1), 1234);
    EXPECT_EQ(GetMixerVolume(0), 65535);
    EXPECT_EQ(GetMixerVolume(4), 0);

    SetRecordSource(2);
    SetRecordSource(3);
    SetRecordSource(-1);
    EXPECT_EQ(GetRecordSource(), 2);
    SetRecordSource(0);
    EXPECT_EQ(GetRecordSource(), 0);
}

}  // namespace
}  // namespace kal
