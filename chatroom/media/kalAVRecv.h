#pragma once

#include <cstdint>
#include <string>

#include "avengine/kalAVSend.h"
#include "chatroom/media/kalVideoRecv.h"

namespace kal::room {

// What both receivers of a panel keep: whether the own capture feeds them and whether they
// are switched on.
class TPanelReceiver : public TAVLocalReceiver {
public:
    void SetLocalSource(bool attached) override { local_ = attached; }
    bool LocalSource() const { return local_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }

private:
    bool local_ = false;
    bool enabled_ = true;
};

// The video receiver of a panel: draws the member's video while it is switched on, or the
// own capture while the sender lends it.
class TPanelVideoRecv final : public TPanelReceiver {};

// The audio receiver of a panel: plays the member's audio while switched on; with the own
// capture it shows only the level and plays nothing.
class TPanelAudioRecv final : public TPanelReceiver {};

// One microphone panel of the room window: a video panel with a video and an audio receiver,
// started for a member towards his relay. Relay registration and playing come with the
// media engine; the panel keeps what it was started with.
class TkalAVRecv : public TkalVideoRecv {
    Q_OBJECT
public:
    explicit TkalAVRecv(QWidget* parent = nullptr);

    void Init(const std::string& pictureFolder, std::uint8_t micType) override;
    void Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
               std::uint16_t relayPort, std::uint32_t relayIP) override;
    void Stop() override;
    void Close() override;
    void VideoOn() override;
    void VideoOff() override;
    void AudioOn() override;
    void AudioOff() override;

    bool Active() const override { return active_; }
    std::uint8_t InMicType() const override { return micType_; }

    TPanelVideoRecv& kalVideoRecv() { return videoRecv_; }
    TPanelAudioRecv& kalAudioRecv() { return audioRecv_; }
    // Audio is heard: switched on and not the own capture.
    bool PlaysAudio() const { return active_ && audioRecv_.Enabled() && !ownPicture_; }
    bool ShowsVideo() const { return active_ && videoRecv_.Enabled(); }
    bool OwnPicture() const { return ownPicture_; }
    std::uint32_t RelayIP() const { return relayIP_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    std::uint32_t Registration() const { return registration_; }
    const std::string& PictureFolder() const { return pictureFolder_; }

private:
    TPanelVideoRecv videoRecv_;
    TPanelAudioRecv audioRecv_;
    std::string pictureFolder_;
    std::uint8_t micType_ = 0;
    bool active_ = false;
    bool ownPicture_ = false;
    std::uint32_t registration_ = 0;
    std::uint16_t relayPort_ = 0;
    std::uint32_t relayIP_ = 0;
};

}  // namespace kal::room
