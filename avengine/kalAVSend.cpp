#include "avengine/kalAVSend.h"

#include <algorithm>

#include "avengine/AudioLevel.h"

namespace kal {

TkalAVSend::TkalAVSend(MediaBackends backends, const Clock& clock)
    : TkalVideoSend(backends, clock), sendUdp_(clock), audioSend_(std::move(backends), clock) {}

TkalAVSend::~TkalAVSend() {
    if (count_ > 0) {
        count_ = 1;
        Stop();
    }
    // Panels outlive nothing here: tell each attached one that the own capture is gone.
    for (TAVLocalReceiver* r : Listeners()) DetachVideoRecv(*r);
    for (TAVLocalReceiver* r : std::vector(audioRecvs_)) DetachAudioRecv(*r);
}

void TkalAVSend::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
                       std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
                       std::uint32_t registration) {
    if (count_++ > 0) return;
    relayIP_ = relayIP;
    relayPort_ = relayPort;
    captureDevice_ = captureDevice;
    mediaFile_ = mediaFile;
    registration_ = registration;
    audioEnabled_ = true;
    Resume();
    sendUdp_.Start(userId, relayIP, relayPort, registration);
    OnVideoData = [this](const std::uint8_t* chunk, std::size_t size) {
        sendUdp_.SendData(kVideoChannel, chunk, size);
    };
    // A file plays when one is named; otherwise the camera at captureDevice.
    TkalVideoSend::Start(userId, nickName, relayIP, relayPort,
                         mediaFile.empty() ? captureDevice : -1, mediaFile);
    audioSend_.OnAudioData = [this](const std::uint8_t* packet, std::size_t size) {
        sendUdp_.SendData(kAudioChannel, packet, size);
    };
    audioSend_.Start(userId, nickName, relayIP, relayPort);
    started_ = true;
}

void TkalAVSend::Stop() {
    if (count_ == 0) return;
    if (--count_ > 0) return;
    started_ = false;
    audioEnabled_ = false;
    audioSend_.Stop();
    TkalVideoSend::Stop();
    Resume();
    sendUdp_.Stop();
}

void TkalAVSend::Step() {
    sendUdp_.Step(clock_.Now());
    if (audioRecvs_.empty()) return;
    const auto samples = audioSend_.LevelSamples();
    if (!samples) return;
    const int level = AudioLevel(*samples);
    for (TAVLocalReceiver* r : audioRecvs_) r->LocalLevel(level);
}

void TkalAVSend::EnableAudio(bool on) {
    audioEnabled_ = on;
    audioSend_.Enable(on);
}

void TkalAVSend::PauseCapture() { Pause(); }

void TkalAVSend::ResumeCapture() { Resume(); }

void TkalAVSend::AttachVideoRecv(TAVLocalReceiver& recv) {
    const auto listeners = Listeners();
    if (std::find(listeners.begin(), listeners.end(), &recv) != listeners.end()) return;
    AddListener(recv);
    recv.SetLocalSource(true);
}

void TkalAVSend::DetachVideoRecv(TAVLocalReceiver& recv) {
    const auto listeners = Listeners();
    if (std::find(listeners.begin(), listeners.end(), &recv) == listeners.end()) return;
    RemoveListener(recv);
    recv.SetLocalSource(false);
}

void TkalAVSend::AttachAudioRecv(TAVLocalReceiver& recv) {
    if (std::find(audioRecvs_.begin(), audioRecvs_.end(), &recv) != audioRecvs_.end()) return;
    audioRecvs_.push_back(&recv);
    recv.SetLocalSource(true);
}

void TkalAVSend::DetachAudioRecv(TAVLocalReceiver& recv) {
    const auto it = std::find(audioRecvs_.begin(), audioRecvs_.end(), &recv);
    if (it == audioRecvs_.end()) return;
    audioRecvs_.erase(it);
    recv.SetLocalSource(false);
}

}  // namespace kal
