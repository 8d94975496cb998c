#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "avengine/RecvClient.h"
#include "avengine/VideoSend.h"
#include "chatroom/media/kalAudioRecv.h"
#include "chatroom/media/kalVideoRecv.h"
#include "platform/codec/MediaStreams.h"

namespace kal::room {

class TkalAVRecv;

// What both local receivers of a panel keep: whether the own sender feeds them.
class TPanelReceiver : public TAVLocalReceiver {
public:
    explicit TPanelReceiver(TkalAVRecv& panel) : panel_(panel) {}
    void SetLocalSource(bool attached) override { local_ = attached; }
    bool LocalSource() const { return local_; }

protected:
    TkalAVRecv& panel_;

private:
    std::atomic<bool> local_{false};
};

// The own sender's compressed frames, for a panel of the own microphone.
class TPanelVideoRecv final : public TPanelReceiver {
public:
    using TPanelReceiver::TPanelReceiver;
    void AddLocal(const std::uint8_t* frame, std::size_t size) override;
};

// The own microphone's level, for the gauge of a panel of the own microphone: reported
// through the panel's audio receiver, as its playback level would be.
class TPanelAudioRecv final : public TPanelReceiver {
public:
    using TPanelReceiver::TPanelReceiver;
    void LocalLevel(int level) override;
};

// One microphone panel of the room window: the video panel with a relay receiver for the
// member's stream and an audio receiver that plays it. Started with the own-picture flag the
// relay receiver does not run: the own sender lends its frames and level instead, and nothing
// is played back.
class TkalAVRecv : public TkalVideoRecv {
    Q_OBJECT
public:
    static constexpr std::uint8_t kVideoChannel = 1;
    static constexpr std::uint8_t kAudioChannel = 2;
    // How often the relay receiver's timers are stepped.
    static constexpr std::uint32_t kRelayStepMs = 100;

    // backends empty: the system's speakers (QtMediaBackends).
    explicit TkalAVRecv(QWidget* parent = nullptr, MediaBackends backends = {},
                        const Clock& clock = SystemClock::Instance());
    ~TkalAVRecv() override;

    void Init(const std::string& folder, std::uint8_t micType) override;
    void Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
               std::uint16_t relayPort, std::uint32_t relayIP) override;
    void Stop() override;
    void Close() override;
    void VideoOn() override;
    void VideoOff() override;
    void AudioOn() override;
    void AudioOff() override;
    void SwitchVideo(QObject* sender) override;
    void SwitchAudio(QObject* sender) override;

    bool Active() const override { return active_; }

    // The own sender's local receivers (its frames, its level).
    TPanelVideoRecv& kalVideoRecv() { return videoRecv_; }
    TPanelAudioRecv& kalAudioRecv() { return audioRecv_; }
    // The player of the member's audio.
    TkalAudioRecv& AudioRecv() { return audio_; }
    TkalRecvUDP& RecvUDP() { return recvUdp_; }
    // Audio is heard: switched on and not the own capture.
    bool PlaysAudio() const { return active_ && audioOn_ && !ownPicture_; }
    bool ShowsVideo() const { return active_ && videoOn_; }
    bool OwnPicture() const { return ownPicture_; }
    std::uint32_t RelayIP() const { return relayIP_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    std::uint32_t Registration() const { return registration_; }
    const std::string& Folder() const { return folder_; }

    // The relay's payloads (its media thread): channel 1 to the jitter buffer, 2 to the audio
    // receiver, others dropped.
    void Route(std::uint8_t channel, const std::uint8_t* payload, std::size_t size);
    // The relay receiver's timers; the panel's own timer calls it while started.
    void StepRelay(std::uint32_t now);

private:
    const Clock& clock_;
    TPanelVideoRecv videoRecv_{*this};
    TPanelAudioRecv audioRecv_{*this};
    TkalAudioRecv audio_;
    TkalRecvUDP recvUdp_;
    QTimer* relayTimer_ = nullptr;
    std::string folder_;
    bool active_ = false;
    bool ownPicture_ = false;
    std::atomic<bool> videoOn_{true};
    std::atomic<bool> audioOn_{true};
    std::uint32_t registration_ = 0;
    std::uint16_t relayPort_ = 0;
    std::uint32_t relayIP_ = 0;
};

}  // namespace kal::room
