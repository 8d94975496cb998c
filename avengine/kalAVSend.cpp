#include "avengine/kalAVSend.h"

#include <algorithm>

namespace kal {

TkalAVSend::~TkalAVSend() {
    // Panels outlive nothing here: tell each attached one that the own capture is gone.
    for (TAVLocalReceiver* r : videoRecvs_) r->SetLocalSource(false);
    for (TAVLocalReceiver* r : audioRecvs_) r->SetLocalSource(false);
}

void TkalAVSend::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
                       std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
                       std::uint32_t registration) {
    if (count_++ > 0) return;
    userId_ = userId;
    nickName_ = nickName;
    relayIP_ = relayIP;
    relayPort_ = relayPort;
    captureDevice_ = captureDevice;
    mediaFile_ = mediaFile;
    registration_ = registration;
    audioEnabled_ = true;
    capturePaused_ = false;
}

void TkalAVSend::Stop() {
    if (count_ == 0) return;
    if (--count_ > 0) return;
    audioEnabled_ = false;
    capturePaused_ = false;
}

void TkalAVSend::EnableAudio(bool on) { audioEnabled_ = on; }

void TkalAVSend::PauseCapture() { capturePaused_ = true; }

void TkalAVSend::ResumeCapture() { capturePaused_ = false; }

void TkalAVSend::AttachVideoRecv(TAVLocalReceiver& recv) { Attach(videoRecvs_, recv); }
void TkalAVSend::DetachVideoRecv(TAVLocalReceiver& recv) { Detach(videoRecvs_, recv); }
void TkalAVSend::AttachAudioRecv(TAVLocalReceiver& recv) { Attach(audioRecvs_, recv); }
void TkalAVSend::DetachAudioRecv(TAVLocalReceiver& recv) { Detach(audioRecvs_, recv); }

void TkalAVSend::Attach(std::vector<TAVLocalReceiver*>& list, TAVLocalReceiver& recv) {
    if (std::find(list.begin(), list.end(), &recv) != list.end()) return;
    list.push_back(&recv);
    recv.SetLocalSource(true);
}

void TkalAVSend::Detach(std::vector<TAVLocalReceiver*>& list, TAVLocalReceiver& recv) {
    const auto it = std::find(list.begin(), list.end(), &recv);
    if (it == list.end()) return;
    list.erase(it);
    recv.SetLocalSource(false);
}

}  // namespace kal
