#include "chatroom/media/kalAVRecv.h"

#include <QTimer>

#include "platform/media/QtMediaBackends.h"

namespace kal::room {
namespace {

MediaBackends OrSystemDevices(MediaBackends backends) {
    if (!backends.MakeAudioOutput && !backends.MakeAudioInput && !backends.MakeFrameSource &&
        !backends.MakeBlockAudioInput && !backends.MakePullAudioOutput)
        return QtMediaBackends();
    return backends;
}

}  // namespace

void TPanelVideoRecv::AddLocal(const std::uint8_t* frame, std::size_t size) {
    panel_.AddLocalFrame(frame, size);
}

void TPanelAudioRecv::LocalLevel(int level) { panel_.AudioRecv().ReportVolume(level); }

TkalAVRecv::TkalAVRecv(QWidget* parent, MediaBackends backends, const Clock& clock)
    : TkalVideoRecv(parent, clock),
      clock_(clock),
      audio_(OrSystemDevices(std::move(backends)), clock),
      recvUdp_(clock) {
    setObjectName("pnl_video");
    recvUdp_.OnAVPack = [this](std::uint8_t channel, const std::uint8_t* payload,
                               std::size_t size) { Route(channel, payload, size); };
    relayTimer_ = new QTimer(this);
    relayTimer_->setInterval(static_cast<int>(kRelayStepMs));
    connect(relayTimer_, &QTimer::timeout, this, [this] { StepRelay(clock_.Now()); });
}

TkalAVRecv::~TkalAVRecv() {
    // No payload may reach the panel's parts once they start to go.
    recvUdp_.Stop();
    audio_.Stop();
}

void TkalAVRecv::Init(const std::string& folder, std::uint8_t micType) {
    folder_ = folder;
    TkalVideoRecv::Init(folder, micType);
    // The gauge shows the playback level (or the own microphone's, reported the same way).
    audio_.OnVolumeChange = [this](TkalAudioRecv&, int volume) { SetVolume(volume); };
}

void TkalAVRecv::Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
                       std::uint16_t relayPort, std::uint32_t relayIP) {
    if (active_) Stop();
    ownPicture_ = ownPicture;
    registration_ = registration;
    relayPort_ = relayPort;
    relayIP_ = relayIP;
    TkalVideoRecv::Start(user, ownPicture, relayIP, relayPort);
    if (!videoOn_) ShowBackground();
    audio_.Start(static_cast<std::int32_t>(user.UserID), ownPicture, relayIP, relayPort);
    if (!audioOn_) audio_.Pause();
    // The own picture comes from the own sender, not back from the relay.
    if (!ownPicture) {
        recvUdp_.Start(user.UserID, false, relayIP, relayPort, true, true, registration);
        relayTimer_->start();
    }
    active_ = true;
}

void TkalAVRecv::Stop() {
    // The relay first, so that nothing more arrives (its threads are joined by then); then
    // the audio and the picture.
    relayTimer_->stop();
    recvUdp_.Stop();
    audio_.Stop();
    active_ = false;
    ownPicture_ = false;
    relayIP_ = 0;
    relayPort_ = 0;
    TkalVideoRecv::Stop();
}

void TkalAVRecv::Close() {
    Stop();
    Uninit();
}

void TkalAVRecv::Route(std::uint8_t channel, const std::uint8_t* payload, std::size_t size) {
    if (channel == kVideoChannel) {
        if (videoOn_) AddVideoData(payload, size);
    } else if (channel == kAudioChannel) {
        audio_.Add(payload, size);
    }
}

void TkalAVRecv::StepRelay(std::uint32_t now) { recvUdp_.Step(now); }

// Video off gates the picture and shows the background; the member stays on the panel.
void TkalAVRecv::VideoOn() {
    videoOn_ = true;
    if (active_) Resume();
}

void TkalAVRecv::VideoOff() {
    videoOn_ = false;
    ShowBackground();
}
void TkalAVRecv::AudioOn() {
    audioOn_ = true;
    if (active_) audio_.Resume();
}

void TkalAVRecv::AudioOff() {
    audioOn_ = false;
    audio_.Pause();
}

void TkalAVRecv::SwitchVideo(QObject*) { TkalVideoRecv::SwitchVideo(this); }
void TkalAVRecv::SwitchAudio(QObject*) { TkalVideoRecv::SwitchAudio(this); }

}  // namespace kal::room
