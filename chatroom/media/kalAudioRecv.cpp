/*
 * Plays one slot's audio by passing packets through a jitter buffer into a player made anew for
 * each start. Add puts packets into cache_, Step lets the due ones out, and Playout writes them to
 * play_. Atomic flags tie the relay's thread to the owner's: started_ spans Start to Stop, while
 * active_ can drop in between to pause the flow. Packets added before Start are dropped.
 */
#include "chatroom/media/kalAudioRecv.h"

#include <exception>

namespace kal::room {

TkalAudioRecv::TkalAudioRecv(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock), cache_(clock) {
    cache_.SetOnData(
        [this](const std::uint8_t* packet, std::size_t size) { Playout(packet, size); });
}

TkalAudioRecv::~TkalAudioRecv() { Stop(); }

void TkalAudioRecv::Start(std::int32_t userId, bool isSelf, std::uint32_t ip, std::uint16_t port) {
    Stop();
    userId_ = userId;
    isSelf_ = isSelf;
    ip_ = ip;
    port_ = port;
    const std::uint32_t now = clock_.Now();
    levelTimer_.Start(now);
    play_ = std::make_unique<TAudioPlay>(backends_, clock_);
    play_->Open();  // without speakers the slot stays silent; nothing to tell anyone
    // Every start plays with the full delay, whatever MaxCacheTick was set to before.
    cache_.SetMaxCacheTick(static_cast<std::int32_t>(kPlayoutDelay));
    cache_.Start();
    playoutTimer_.Start(now);
    started_ = true;
    active_ = true;
    timer_.Start(static_cast<int>(kStepInterval), [this] { Step(); });
}

// The flags fall first so that later Add calls return at once, and cache_ stops before play_ goes
// because its callback writes there. Start calls this with no player yet, hence the null check.
void TkalAudioRecv::Stop() {
    active_ = false;
    started_ = false;
    timer_.Stop();
    levelTimer_.Stop();
    playoutTimer_.Stop();
    cache_.Stop();
    if (play_) play_->Close();
    play_.reset();
    hasAudioData_ = false;
}

void TkalAudioRecv::Add(const std::uint8_t* packet, std::size_t size) {
    if (!active_ || !started_) return;
    // On the relay's thread: nothing of a bad packet may reach it.
    try {
        cache_.Add(packet, size);
    } catch (const std::exception&) {
    }
}

void TkalAudioRecv::SetMaxCacheTick(std::uint32_t value) {
    maxCacheTick_ = value;
    if (started_) cache_.SetMaxCacheTick(static_cast<std::int32_t>(value));
}

void TkalAudioRecv::ReportVolume(int volume) {
    if (OnVolumeChange) OnVolumeChange(*this, volume);
}

void TkalAudioRecv::Step() {
    if (!started_) return;
    const std::uint32_t now = clock_.Now();
    // Cache first: what it lets out is written to play_ before play_ takes its own step.
    if (playoutTimer_.Due(now)) cache_.Step();
    play_->Step();
    if (levelTimer_.Due(now) && active_ && !isSelf_) ReportVolume(play_->Level());
}

void TkalAudioRecv::Playout(const std::uint8_t* packet, std::size_t size) {
    if (!active_ || !packet || !play_) return;
    play_->Write(packet, size);
    hasAudioData_ = true;
}

}  // namespace kal::room
