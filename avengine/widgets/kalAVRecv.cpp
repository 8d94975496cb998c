/*
 * Joins a relay stream receiver to the video panel it derives from, under one active flag. Video
 * payloads go from the stream's handler into AddVideo, and volume changes go to the gauge once
 * Init has hooked them up. While active, the panel's timer steps the stream first and the video
 * buffer second. Stopping runs in a fixed order, stream before panel, and does nothing when
 * already stopped.
 */
#include "avengine/widgets/kalAVRecv.h"

#include "platform/media/QtMediaBackends.h"

namespace kal {

namespace {
MediaBackends OrQtBackends(MediaBackends backends) {
    // Only a wholly empty set is replaced; with even one maker given, the set is used as it
    // stands.
    if (!backends.MakeAudioOutput && !backends.MakeAudioInput && !backends.MakeFrameSource)
        return QtMediaBackends();
    return backends;
}
}  // namespace

TkalAVRecv::TkalAVRecv(QWidget* parent, MediaBackends backends, const Clock& clock)
    : TkalVideoRecv(parent, clock),
      clock_(clock),
      stream_(OrQtBackends(std::move(backends)), clock) {
    stream_.SetVideoHandler(
        [this](const std::uint8_t* chunk, std::size_t size) { AddVideo(chunk, size); });
}

TkalAVRecv::~TkalAVRecv() {
    // Before the panel's parts go: no payload may reach them from here on.
    stream_.Stop();
}

void TkalAVRecv::Init(const std::string& pictureFolder, int micType) {
    TkalVideoRecv::Init(pictureFolder, micType);
    stream_.AudioRecv().OnVolumeChange = [this](TkalAudioRecv&, int volume) { SetVolume(volume); };
}

void TkalAVRecv::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t value,
                       std::uint8_t flag, std::uint32_t relayIP, std::uint16_t relayPort,
                       std::uint32_t registration) {
    if (active_) Stop();
    userId_ = userId;
    // The panel starts before the stream because AddVideo drops chunks until videoActive_ is set;
    // in the other order the first payloads could be lost.
    StartVideo(userId, nickName, value, flag != 0, relayIP, relayPort);
    stream_.Start(userId, nickName, flag, relayIP, relayPort, registration);
    active_ = true;
}

void TkalAVRecv::Stop() {
    if (!active_) return;
    active_ = false;
    // The relay receiver and any delivery in flight end first, then the audio, then the panel.
    stream_.Stop();
    StopVideo();
    SetVolume(0);
    userId_ = 0;
}

void TkalAVRecv::DisableVideo() { TkalVideoRecv::DisableVideo(); }

void TkalAVRecv::PauseAudio() { stream_.PauseAudio(); }

void TkalAVRecv::ResumeAudio() { stream_.ResumeAudio(); }

void TkalAVRecv::Step(std::uint32_t now) {
    if (!active_) return;
    stream_.Step(now);
    StepVideo();
}

void TkalAVRecv::StepTimer() { Step(clock_.Now()); }

std::uint32_t TkalAVRecv::UserID() const { return userId_; }

bool TkalAVRecv::IsSelf() const { return TkalVideoRecv::IsSelf(); }

void TkalAVRecv::SetIsSelf(bool value) { TkalVideoRecv::SetIsSelf(value); }

bool TkalAVRecv::Active() const { return active_; }

}  // namespace kal
