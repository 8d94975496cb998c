#include "chatroom/media/kalAVRecv.h"

namespace kal::room {
namespace {

constexpr std::uint8_t kPublicMic = 1;

}  // namespace

TkalAVRecv::TkalAVRecv(QWidget* parent) : TkalVideoRecv(parent) { setObjectName("kalAVRecv"); }

void TkalAVRecv::Init(const std::string& pictureFolder, std::uint8_t micType) {
    pictureFolder_ = pictureFolder;
    micType_ = micType;
    ShowCloseButton(micType != kPublicMic);
}

void TkalAVRecv::Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
                       std::uint16_t relayPort, std::uint32_t relayIP) {
    ownPicture_ = ownPicture;
    registration_ = registration;
    relayPort_ = relayPort;
    relayIP_ = relayIP;
    active_ = true;
    ShowUser(user);
}

void TkalAVRecv::Stop() {
    if (!active_ && UserID() == 0) return;
    active_ = false;
    ownPicture_ = false;
    relayIP_ = 0;
    relayPort_ = 0;
    ClearUser();
}

void TkalAVRecv::Close() { Stop(); }

void TkalAVRecv::VideoOn() {
    videoRecv_.SetEnabled(true);
    ShowVideoSwitch(true);
}

void TkalAVRecv::VideoOff() {
    videoRecv_.SetEnabled(false);
    ShowVideoSwitch(false);
}

void TkalAVRecv::AudioOn() {
    audioRecv_.SetEnabled(true);
    ShowAudioSwitch(true);
}

void TkalAVRecv::AudioOff() {
    audioRecv_.SetEnabled(false);
    ShowAudioSwitch(false);
}

}  // namespace kal::room
