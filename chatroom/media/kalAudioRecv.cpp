#include "chatroom/media/kalAudioRecv.h"

namespace kal::room {

TkalAudioRecv::TkalAudioRecv(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock), cache_(clock) {}
TkalAudioRecv::~TkalAudioRecv() { Stop(); }
void TkalAudioRecv::Start(std::int32_t, bool, std::uint32_t, std::uint16_t) {}
void TkalAudioRecv::Stop() {}
void TkalAudioRecv::Add(const std::uint8_t*, std::size_t) {}
void TkalAudioRecv::SetMaxCacheTick(std::uint32_t value) { maxCacheTick_ = value; }
void TkalAudioRecv::ReportVolume(int) {}
void TkalAudioRecv::Step() {}
void TkalAudioRecv::Playout(const std::uint8_t*, std::size_t) {}

}  // namespace kal::room
