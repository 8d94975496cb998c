#include "chatroom/media/AudioPlay.h"

namespace kal::room {

TAudioPlay::TAudioPlay(const MediaBackends& backends, const Clock& clock)
    : clock_(clock), sink_(backends.MakeAudioOutput ? backends.MakeAudioOutput() : nullptr) {}
TAudioPlay::~TAudioPlay() { Close(); }
bool TAudioPlay::Open() { return false; }
void TAudioPlay::Close() {}
void TAudioPlay::Write(const std::uint8_t*, std::size_t) {}
int TAudioPlay::Level() const { return 0; }
void TAudioPlay::Step() {}
void TAudioPlay::BufferDone() {}
int TAudioPlay::WrittenCount() const { return 0; }
int TAudioPlay::PlayedCount() const { return 0; }
bool TAudioPlay::Underrun() const { return false; }
void TAudioPlay::Store(const std::uint8_t*) {}
const std::uint8_t* TAudioPlay::NextLocked() { return nullptr; }

}  // namespace kal::room
