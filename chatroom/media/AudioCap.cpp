#include "chatroom/media/AudioCap.h"

namespace kal::room {

TAudioCap::TAudioCap(const MediaBackends& backends, const Clock& clock)
    : clock_(clock), source_(backends.MakeAudioInput ? backends.MakeAudioInput() : nullptr) {}
TAudioCap::~TAudioCap() { Close(); }
bool TAudioCap::Open() { return false; }
void TAudioCap::Close() {}
int TAudioCap::Level() const { return 0; }
void TAudioCap::Step() {}
bool TAudioCap::EncodeStep() { return false; }
std::size_t TAudioCap::Queued() const { return 0; }
void TAudioCap::Captured(const std::uint8_t*, std::size_t) {}
void TAudioCap::BufferFilled(const std::uint8_t*) {}

}  // namespace kal::room
