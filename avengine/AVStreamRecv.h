#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "avengine/AudioRecv.h"
#include "avengine/RecvClient.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// The receiving half of a received-stream panel, without its widgets: the relay receiver of
// one watched user and the audio receiver, with the router between them. Payloads arrive on
// the relay's media thread: channel 1 goes to the video handler (the panel's jitter buffer),
// channel 2 to the audio receiver, others are dropped.
//
// Stop stops the relay receiver first (its media thread is joined), then closes the router,
// which waits under its lock for a payload still being delivered, and only then stops the
// audio receiver: no payload reaches a receiver that is stopping or gone.
//
// Start, Stop, the switches and Step on the owner's thread; Route on the media thread.
class TAVStreamRecv {
public:
    using VideoHandler = std::function<void(const std::uint8_t* chunk, std::size_t size)>;

    static constexpr std::uint8_t kVideoChannel = 1;
    static constexpr std::uint8_t kAudioChannel = 2;

    TAVStreamRecv(MediaBackends backends, const Clock& clock);
    ~TAVStreamRecv();
    TAVStreamRecv(const TAVStreamRecv&) = delete;
    TAVStreamRecv& operator=(const TAVStreamRecv&) = delete;

    // Set before Start; called on the media thread, never after Stop returned.
    void SetVideoHandler(VideoHandler handler);

    // Registers at the relay's control address with `registration` and, while `flag` is 0,
    // subscribes to the user's video and audio (a set flag: the own stream, nothing asked).
    void Start(std::uint32_t userId, const std::string& nickName, std::uint8_t flag,
               std::uint32_t relayIP, std::uint16_t relayPort, std::uint32_t registration);
    void Stop();
    void PauseAudio();
    void ResumeAudio();
    // The owner's timer: the relay receiver's retries and the audio playout.
    void Step(std::uint32_t now);

    // The relay receiver's handler (public for the tests that deliver by hand).
    void Route(std::uint8_t channel, const std::uint8_t* data, std::size_t size);

    bool Active() const { return active_; }
    bool AudioPaused() const { return audioPaused_; }
    std::uint32_t UserID() const { return userId_; }
    TkalRecvUDP& RecvUDP() { return recv_; }
    TkalAudioRecv& AudioRecv() { return audio_; }
    // Payloads handed on since Start, by channel (1 video, 2 audio).
    std::uint64_t Routed(std::uint8_t channel) const;

private:
    TkalAudioRecv audio_;
    TkalRecvUDP recv_;
    VideoHandler video_;
    std::uint32_t userId_ = 0;
    bool active_ = false;
    bool audioPaused_ = false;

    // Held around every delivery, and by Stop to wait for one in flight.
    mutable std::mutex routeLock_;
    bool routing_ = false;
    std::uint64_t routedVideo_ = 0;
    std::uint64_t routedAudio_ = 0;
};

}  // namespace kal
