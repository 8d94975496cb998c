#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chatroom/media/AudioCap.h"
#include "chatroom/media/MediaTimer.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {
class TGetTick;
}

namespace kal::room {

class TkalAudioRecv;

// The chat room's own microphone as its audio/video sender drives it: between Start and Stop
// one TAudioCap captures and encodes MP3; every packet gets a never-repeating tick and goes to
// OnAudioData while EnableAudio is on. Every 100 ms the microphone level goes to the level
// receivers (the panels that show the user's own microphone).
//
// The device comes from backends.MakeBlockAudioInput (2304-byte blocks, 17 in the device), else
// backends.MakeAudioInput; a factory that is missing or gives nothing means "no microphone". Step
// runs the timers; with a Qt event loop the sender steps itself.
class TkalAudioSend {
public:
    static constexpr std::uint32_t kLevelInterval = 100;

    explicit TkalAudioSend(MediaBackends backends = {},
                           const Clock& clock = SystemClock::Instance());
    ~TkalAudioSend();
    TkalAudioSend(const TkalAudioSend&) = delete;
    TkalAudioSend& operator=(const TkalAudioSend&) = delete;

    void Start(std::int32_t userId, std::uint32_t ip, std::uint16_t port);
    void Stop();
    void SetEnableAudio(bool value) { enableAudio_ = value; }
    bool EnableAudio() const { return enableAudio_; }
    // A microphone exists, started or not.
    bool HasAudio() const;
    bool Active() const { return active_; }
    std::int32_t UserID() const { return userId_; }

    // Adds a receiver unless it is there already; its index.
    int AddLevelReceiver(TkalAudioRecv& receiver);
    void RemoveLevelReceiver(TkalAudioRecv& receiver);

    // The encode and level timers against the clock.
    void Step();
    TAudioCap* Capture() { return cap_.get(); }

    // Each packet (16-byte header + MP3), on the owner's thread.
    std::function<void(const std::uint8_t* packet, std::size_t size)> OnAudioData;

private:
    void Packet(std::uint8_t* packet, std::size_t size);
    void LevelStep();

    MediaBackends backends_;
    const Clock& clock_;
    std::int32_t userId_ = 0;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    bool enableAudio_ = true;
    bool active_ = false;
    bool sent_ = false;
    IntervalTimer levelTimer_{kLevelInterval};
    std::unique_ptr<TGetTick> tick_;
    std::unique_ptr<TAudioCap> cap_;
    std::vector<TkalAudioRecv*> levelReceivers_;
    TMediaTimer timer_;
};

}  // namespace kal::room
