#include "chatroom/media/kalAudioSend.h"

#include "avengine/SendClient.h"

namespace kal::room {

TkalAudioSend::TkalAudioSend(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock) {}
TkalAudioSend::~TkalAudioSend() { Stop(); }
void TkalAudioSend::Start(std::int32_t, std::uint32_t, std::uint16_t) {}
void TkalAudioSend::Stop() {}
bool TkalAudioSend::HasAudio() const { return false; }
int TkalAudioSend::AddLevelReceiver(TkalAudioRecv&) { return -1; }
void TkalAudioSend::RemoveLevelReceiver(TkalAudioRecv&) {}
void TkalAudioSend::Step() {}
void TkalAudioSend::Packet(std::uint8_t*, std::size_t) {}
void TkalAudioSend::LevelStep() {}

}  // namespace kal::room
