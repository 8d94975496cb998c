#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "avengine/AudioLevel.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"
#include "platform/codec/PullAudioSink.h"

namespace kal {
struct Mp3CodecState;
}

namespace kal::room {

// The decoder and speakers of one chat-room stream. Each packet (16-byte audio header + MP3)
// is decoded into frames of 2304 bytes (16-bit stereo at 22050 Hz) that go into a ring of 50
// frames. The output keeps 16 buffers of one frame each; every buffer it has played ("buffer
// done", on the device's thread) is refilled by the backlog rules: wait for 2 frames, ride
// out a gap with silence and after it wait for 5, and after a burst jump back to 15 frames
// behind the newest.
//
// Open, Close, Write, Step and Level on the owner's thread; BufferDone on the device's.
class TAudioPlay {
public:
    static constexpr std::size_t kFrameSize = 2304;
    static constexpr int kHeaderSlots = 16;
    static constexpr int kRingFrames = 50;
    static constexpr int kDecodeCapacity = 176400;
    static constexpr std::uint32_t kStartInterval = 500;
    static constexpr int kFftLength = 128;
    static constexpr AudioFormat kPlayFormat{22050, 2, 16};

    TAudioPlay(const MediaBackends& backends, const Clock& clock);
    ~TAudioPlay();
    TAudioPlay(const TAudioPlay&) = delete;
    TAudioPlay& operator=(const TAudioPlay&) = delete;

    // False without an output device or decoder; the slot then stays silent.
    bool Open();
    void Close();
    bool IsOpen() const { return open_; }
    // Decodes one packet into the ring.
    void Write(const std::uint8_t* packet, std::size_t size);
    int Level() const;

    // The start timer: once two frames are in, the 16 buffers go to the device.
    void Step();
    // The device asks for its next buffer (on its own thread): after the 16 silent buffers
    // that start playback, each ask is one buffer played ("buffer done") and gets the next
    // frame by the backlog rules.
    void Fill(std::uint8_t* block, std::size_t bytes);

    int WrittenCount() const;
    int PlayedCount() const;
    bool Underrun() const;
    bool Playing() const { return playing_; }

private:
    void Store(const std::uint8_t* frame);
    // The frame for one played buffer, or nothing for silence.
    const std::uint8_t* NextLocked();

    const Clock& clock_;
    std::unique_ptr<PullAudioSink> sink_;
    bool open_ = false;
    bool deviceOpen_ = false;
    bool playing_ = false;
    IntervalTimer startTimer_{kStartInterval};
    Mp3CodecState* decoder_ = nullptr;
    std::vector<std::uint8_t> decoded_;
    TAudioLevelBuffer level_;
    bool hasData_ = false;

    mutable std::mutex lock_;  // the ring and the counts, between Write and BufferDone
    std::vector<std::uint8_t> ring_;
    int written_ = 0;
    int played_ = 0;
    bool underrun_ = false;
    int lead_ = 0;  // silent buffers handed to the device so far
};

}  // namespace kal::room
