/*
 * Captures the microphone and hands each encoded packet to OnAudioData after stamping it with the
 * sender's own tick. Step drives the capture, whose packets come back through Packet, and at the
 * level interval passes the loudness to the registered receivers. Start builds the capture and the
 * tick source afresh and Stop drops both, so Step and Packet first check that a capture is
 * running. The receiver list survives a restart.
 */
#include "chatroom/media/kalAudioSend.h"

#include <algorithm>

#include "avengine/AudioPackHeader.h"
#include "avengine/SendClient.h"
#include "chatroom/media/kalAudioRecv.h"

namespace kal::room {

TkalAudioSend::TkalAudioSend(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock) {}

TkalAudioSend::~TkalAudioSend() { Stop(); }

void TkalAudioSend::Start(std::int32_t userId, std::uint32_t ip, std::uint16_t port) {
    Stop();
    userId_ = userId;
    ip_ = ip;
    port_ = port;
    levelTimer_.Start(clock_.Now());
    tick_ = std::make_unique<TGetTick>(clock_);
    cap_ = std::make_unique<TAudioCap>(backends_, clock_);
    cap_->OnAudioData = [this](std::uint8_t* packet, std::size_t size) { Packet(packet, size); };
    cap_->Open();  // a failure is in the capture log; the sender stays started and silent
    active_ = true;
    timer_.Start(static_cast<int>(TAudioCap::kEncodeInterval), [this] { Step(); });
}

void TkalAudioSend::Stop() {
    active_ = false;
    timer_.Stop();
    levelTimer_.Stop();
    if (cap_) cap_->Close();
    cap_.reset();
    tick_.reset();
    sent_ = false;
}

// Before Start there is no capture to ask, so a source is made from the backends and dropped
// again, just to see whether one comes back.
bool TkalAudioSend::HasAudio() const {
    if (cap_) return cap_->HasInputDevice();
    return MakeCaptureSource(backends_) != nullptr;
}

// The list holds bare pointers, so a receiver has to be removed before it is destroyed. With two
// held, a new one gets index 2, while adding the first again returns 0.
int TkalAudioSend::AddLevelReceiver(TkalAudioRecv& receiver) {
    const auto found = std::find(levelReceivers_.begin(), levelReceivers_.end(), &receiver);
    if (found != levelReceivers_.end()) return static_cast<int>(found - levelReceivers_.begin());
    levelReceivers_.push_back(&receiver);
    return static_cast<int>(levelReceivers_.size() - 1);
}

void TkalAudioSend::RemoveLevelReceiver(TkalAudioRecv& receiver) {
    std::erase(levelReceivers_, &receiver);
}

void TkalAudioSend::Step() {
    if (!cap_) return;
    cap_->Step();
    if (levelTimer_.Due(clock_.Now())) LevelStep();
}

void TkalAudioSend::Packet(std::uint8_t* packet, std::size_t size) {
    if (!active_) return;
    // Our own never-repeating tick, not the capture's: the receivers' jitter buffers refuse a
    // tick they hold already.
    TAudioPackHeader::SetTick(packet, tick_->Next());
    // Set even while EnableAudio is off. LevelStep needs both, so levels begin only after the
    // first packet since Start.
    sent_ = true;
    if (enableAudio_ && OnAudioData) OnAudioData(packet, size);
}

void TkalAudioSend::LevelStep() {
    if (!sent_ || !enableAudio_) return;
    const int level = cap_->Level();
    for (TkalAudioRecv* receiver : levelReceivers_) receiver->ReportVolume(level);
}

}  // namespace kal::room
