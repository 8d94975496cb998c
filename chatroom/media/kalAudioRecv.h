#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "avengine/AudioCache.h"
#include "chatroom/media/AudioPlay.h"
#include "chatroom/media/MediaTimer.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal::room {

// One microphone slot's audio: packets from the relay receiver wait in the engine's jitter
// buffer (1000 ms), then TAudioPlay decodes and plays them. Every 100 ms the playback level
// goes to OnVolumeChange, except for the slot of the user's own microphone, whose level the
// own sender pushes through ReportVolume.
//
// Add may run on any thread; everything else on the owner's. Step runs the playout, start and
// level timers; with a Qt event loop the receiver steps itself.
class TkalAudioRecv {
public:
    static constexpr std::uint32_t kStepInterval = TAudioCache::kTimerInterval;
    static constexpr std::uint32_t kLevelInterval = 100;
    static constexpr std::uint32_t kPlayoutDelay = 1000;

    explicit TkalAudioRecv(MediaBackends backends = {},
                           const Clock& clock = SystemClock::Instance());
    ~TkalAudioRecv();
    TkalAudioRecv(const TkalAudioRecv&) = delete;
    TkalAudioRecv& operator=(const TkalAudioRecv&) = delete;

    void Start(std::int32_t userId, bool isSelf, std::uint32_t ip, std::uint16_t port);
    void Stop();
    // Only gate the packets: the device plays on what the ring holds, then silence.
    void Pause() { active_ = false; }
    void Resume() { active_ = true; }
    void Add(const std::uint8_t* packet, std::size_t size);
    void SetMaxCacheTick(std::uint32_t value);
    std::uint32_t MaxCacheTick() const { return maxCacheTick_; }
    void ReportVolume(int volume);

    bool Active() const { return active_; }
    bool HasAudioData() const { return hasAudioData_; }
    bool IsSelf() const { return isSelf_; }
    std::int32_t UserID() const { return userId_; }
    std::uint32_t IP() const { return ip_; }
    std::uint16_t Port() const { return port_; }

    void Step();
    TAudioPlay* Player() { return play_.get(); }
    const TAudioCache& Cache() const { return cache_; }

    std::function<void(TkalAudioRecv& sender, int volume)> OnVolumeChange;

private:
    void Playout(const std::uint8_t* packet, std::size_t size);

    MediaBackends backends_;
    const Clock& clock_;
    std::int32_t userId_ = 0;
    bool isSelf_ = false;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    std::uint32_t maxCacheTick_ = kPlayoutDelay;
    IntervalTimer playoutTimer_{kStepInterval};
    IntervalTimer levelTimer_{kLevelInterval};
    // Lives as long as the receiver, so the relay's thread never meets a freed buffer;
    // Start and Stop empty it.
    TAudioCache cache_;
    std::unique_ptr<TAudioPlay> play_;
    std::atomic<bool> active_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> hasAudioData_{false};
    TMediaTimer timer_;
};

}  // namespace kal::room
