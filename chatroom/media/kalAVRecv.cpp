#include "chatroom/media/kalAVRecv.h"

#include <QTimer>

namespace kal::room {
namespace {

constexpr std::uint8_t kPublicMic = 1;

}  // namespace

void TPanelVideoRecv::AddLocal(const std::uint8_t* frame, std::size_t size) {
    panel_.AddLocalFrame(frame, size);
}

void TPanelAudioRecv::LocalLevel(int level) { panel_.SetVolume(level); }

TkalAVRecv::TkalAVRecv(QWidget* parent, const Clock& clock)
    : TkalVideoRecv(parent, clock), clock_(clock), recvUdp_(clock) {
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
}

void TkalAVRecv::Init(const std::string& folder, std::uint8_t micType) {
    folder_ = folder;
    TkalVideoRecv::Init(folder, micType);
    (void)kPublicMic;
}

void TkalAVRecv::Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
                       std::uint16_t relayPort, std::uint32_t relayIP) {
    if (active_) Stop();
    ownPicture_ = ownPicture;
    registration_ = registration;
    relayPort_ = relayPort;
    relayIP_ = relayIP;
    TkalVideoRecv::Start(user, ownPicture, relayIP, relayPort);
    // The own picture comes from the own sender, not back from the relay.
    if (!ownPicture) {
        recvUdp_.Start(user.UserID, false, relayIP, relayPort, true, true, registration);
        relayTimer_->start();
    }
    active_ = true;
}

void TkalAVRecv::Stop() {
    const std::uint8_t micType = InMicType();
    // The relay first, so that nothing more arrives; its threads are joined by then.
    relayTimer_->stop();
    recvUdp_.Stop();
    active_ = false;
    ownPicture_ = false;
    relayIP_ = 0;
    relayPort_ = 0;
    TkalVideoRecv::Stop();
    (void)micType;
}

void TkalAVRecv::Close() {
    Stop();
    Uninit();
}

void TkalAVRecv::Route(std::uint8_t channel, const std::uint8_t* payload, std::size_t size) {
    if (channel == kVideoChannel) {
        if (videoOn_) AddVideoData(payload, size);
    }
}

void TkalAVRecv::StepRelay(std::uint32_t now) { recvUdp_.Step(now); }

void TkalAVRecv::VideoOn() { videoOn_ = true; }
void TkalAVRecv::VideoOff() { videoOn_ = false; }
void TkalAVRecv::AudioOn() { audioOn_ = true; }
void TkalAVRecv::AudioOff() { audioOn_ = false; }

void TkalAVRecv::SwitchVideo(QObject*) { TkalVideoRecv::SwitchVideo(this); }
void TkalAVRecv::SwitchAudio(QObject*) { TkalVideoRecv::SwitchAudio(this); }

}  // namespace kal::room
