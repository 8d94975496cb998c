/*
 * Feeds one relay sender from two captures: video chunks and audio packets reach sendUdp_ through
 * callbacks set in StartAll, each with its own channel number. Start and Stop move count_, and it
 * is above zero while the sender runs, counted or not. Step drives the relay sender with the clock
 * and hands the microphone level to the attached receivers. Attaching does not depend on count_;
 * receivers are told on attach, detach and destruction.
 */
#include "avengine/kalAVSend.h"

#include <algorithm>

#include "avengine/AudioLevel.h"

namespace kal {
namespace {

// The messaging client's microphone: the engine's voice sender. Its level is read at each
// step from the latest captured samples.
class TEngineAudioSend final : public TSendAudio {
public:
    TEngineAudioSend(MediaBackends backends, const Clock& clock)
        : send_(std::move(backends), clock) {}

    void SetOnAudioData(PacketEvent handler) override { send_.OnAudioData = std::move(handler); }
    void Start(std::uint32_t userId, std::uint32_t ip, std::uint16_t port) override {
        send_.Start(userId, std::string(), ip, port);
    }
    void Stop() override { send_.Stop(); }
    bool Active() const override { return send_.Active(); }
    bool SetEnableAudio(bool on) override {
        send_.Enable(on);
        // Switching off is reported as done at once; switching on counts only if the voice sender
        // has audio after Enable.
        return !on || send_.HasAudio();
    }
    void AddLevelReceiver(TAVLocalReceiver& receiver) override {
        if (std::find(receivers_.begin(), receivers_.end(), &receiver) == receivers_.end())
            receivers_.push_back(&receiver);
    }
    void RemoveLevelReceiver(TAVLocalReceiver& receiver) override {
        std::erase(receivers_, &receiver);
    }
    void Step() override {
        // With no receivers the samples are not fetched; with no samples no level is reported,
        // rather than a zero.
        if (receivers_.empty()) return;
        const auto samples = send_.LevelSamples();
        if (!samples) return;
        const int level = AudioLevel(*samples);
        for (TAVLocalReceiver* r : receivers_) r->LocalLevel(level);
    }

private:
    TkalAudioSend send_;
    std::vector<TAVLocalReceiver*> receivers_;
};

}  // namespace

TkalAVSend::TkalAVSend(MediaBackends backends, const Clock& clock)
    : TkalAVSend(TAVSendParts{}, true, std::move(backends), clock) {}

TkalAVSend::TkalAVSend(TAVSendParts parts, MediaBackends backends, const Clock& clock)
    : TkalAVSend(std::move(parts), false, std::move(backends), clock) {}

// The base takes only Compressor out of parts, so parts.Audio is still there for audioSend_. A
// null Audio gives the engine's microphone sender.
TkalAVSend::TkalAVSend(TAVSendParts parts, bool counted, MediaBackends backends, const Clock& clock)
    : TkalVideoSend(std::move(parts.Compressor), backends, clock),
      sendUdp_(clock),
      audioSend_(parts.Audio ? std::move(parts.Audio)
                             : std::make_unique<TEngineAudioSend>(backends, clock)),
      counted_(counted) {}

TkalAVSend::~TkalAVSend() {
    if (count_ > 0) StopAll();
    // Panels outlive nothing here: tell each attached one that the own capture is gone.
    for (TAVLocalReceiver* r : Listeners()) DetachVideoRecv(*r);
    // Loops over a copy, since DetachAudioRecv erases from audioRecvs_; Listeners() already
    // returns one.
    for (TAVLocalReceiver* r : std::vector(audioRecvs_)) DetachAudioRecv(*r);
}

void TkalAVSend::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
                       std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
                       std::uint32_t registration, bool capturePaused) {
    // Three counted Starts bring count_ to 3, but only the first gets past here: the arguments of
    // the others, capturePaused included, are ignored, and three Stops are needed.
    if (counted_ && count_++ > 0) return;
    if (!counted_) {
        // Uncounted, a second Start first stops the running capture; count_ is then set to 1, so a
        // single Stop reaches zero.
        if (count_ > 0) StopAll();
        count_ = 1;
    }
    relayIP_ = relayIP;
    relayPort_ = relayPort;
    captureDevice_ = captureDevice;
    mediaFile_ = mediaFile;
    registration_ = registration;
    audioEnabled_ = true;
    // Resume also clears a pause made while the sender was stopped.
    capturePaused ? Pause() : Resume();
    // The relay sender starts before the captures, whose threads may call SendData as soon as they
    // run.
    sendUdp_.Start(userId, relayIP, relayPort, registration);
    StartAll(userId, nickName);
}

void TkalAVSend::StartAll(std::uint32_t userId, const std::string& nickName) {
    OnVideoData = [this](const std::uint8_t* chunk, std::size_t size) {
        sendUdp_.SendData(kVideoChannel, chunk, size);
    };
    // A file plays when one is named; otherwise the camera at the capture device.
    const int index = mediaFile_.empty() ? captureDevice_ : -1;
    if (counted_)
        TkalVideoSend::Start(userId, nickName, relayIP_, relayPort_, index, mediaFile_);
    else
        TkalVideoSend::Start(userId, relayIP_, relayPort_, index, mediaFile_);
    audioSend_->SetOnAudioData([this](const std::uint8_t* packet, std::size_t size) {
        sendUdp_.SendData(kAudioChannel, packet, size);
    });
    audioSend_->Start(userId, relayIP_, relayPort_);
    started_ = true;
}

void TkalAVSend::Stop() {
    if (count_ == 0) return;
    if (--count_ > 0) return;
    StopAll();
}

void TkalAVSend::StopAll() {
    count_ = 0;
    started_ = false;
    audioEnabled_ = false;
    // Both captures stop before the relay sender they feed.
    audioSend_->Stop();
    TkalVideoSend::Stop();
    Resume();
    sendUdp_.Stop();
}

void TkalAVSend::Step() {
    sendUdp_.Step(clock_.Now());
    audioSend_->Step();
}

bool TkalAVSend::EnableAudio(bool on) {
    // The wish is kept even when the result is false: before a Start, EnableAudio(true) sets
    // audioEnabled_ but returns false.
    audioEnabled_ = on;
    const bool switched = audioSend_->SetEnableAudio(on);
    return switched && (!on || started_);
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
    // Membership is checked first because SetLocalSource(false) must go only to a receiver that
    // was attached, and RemoveListener does not report whether it removed one.
    const auto listeners = Listeners();
    if (std::find(listeners.begin(), listeners.end(), &recv) == listeners.end()) return;
    RemoveListener(recv);
    recv.SetLocalSource(false);
}

void TkalAVSend::AttachAudioRecv(TAVLocalReceiver& recv) {
    if (std::find(audioRecvs_.begin(), audioRecvs_.end(), &recv) != audioRecvs_.end()) return;
    audioRecvs_.push_back(&recv);
    // The audio sender keeps its own list for its Step, so both lists must change together.
    audioSend_->AddLevelReceiver(recv);
    recv.SetLocalSource(true);
}

void TkalAVSend::DetachAudioRecv(TAVLocalReceiver& recv) {
    const auto it = std::find(audioRecvs_.begin(), audioRecvs_.end(), &recv);
    if (it == audioRecvs_.end()) return;
    audioRecvs_.erase(it);
    audioSend_->RemoveLevelReceiver(recv);
    recv.SetLocalSource(false);
}

}  // namespace kal
