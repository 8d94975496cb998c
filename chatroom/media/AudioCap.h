#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "avengine/AudioLevel.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {
struct Mp3CodecState;
}

namespace kal::room {

// The capture device of the backends: blocks of 2304 bytes with 17 of them in the device when
// the backends offer that, else their plain microphone; nothing when there is no microphone.
std::unique_ptr<AudioSource> MakeCaptureSource(const MediaBackends& backends);

// The microphone of the chat room's sender: PCM from the input device, re-blocked into blocks
// of 2304 bytes (one MP3 frame of 22050 Hz stereo), waits in a queue of at most 31 blocks;
// the encode step (every 1 ms) takes one block, encodes it to MP3 and hands the packet
// (the 16-byte audio header + the encoder's output) to OnAudioData.
//
// Open, Close, Step and Level on the owner's thread; the device delivers on its own thread and
// meets the owner only in the block queue and the level buffer, each behind its lock.
class TAudioCap {
public:
    static constexpr std::size_t kBufferSize = 2304;
    static constexpr int kBufferCount = 17;        // the device's buffer: 17 blocks, ~0.44 s
    static constexpr std::size_t kMaxQueued = 31;  // beyond this the oldest block goes
    static constexpr std::uint32_t kEncodeInterval = 1;
    static constexpr int kOutCapacity = 176500;
    static constexpr int kBitRate = 48;
    static constexpr int kFftLength = 128;
    static constexpr AudioFormat kCaptureFormat{22050, 2, 16};

    TAudioCap(const MediaBackends& backends, const Clock& clock);
    ~TAudioCap();
    TAudioCap(const TAudioCap&) = delete;
    TAudioCap& operator=(const TAudioCap&) = delete;

    // Failures go to the capture log; a failed Open leaves the rest for Close.
    bool Open();
    void Close();
    bool IsOpen() const { return open_; }
    // 0 until a block was captured; the level of the latest block (may exceed 100).
    int Level() const;
    bool HasInputDevice() const { return source_ != nullptr; }

    // The encode timer: one block per elapsed interval.
    void Step();
    // One block off the queue through the encoder; false when the queue was empty.
    bool EncodeStep();

    std::size_t Queued() const;
    std::uint32_t Sequence() const { return seq_; }

    // Each packet, on the owner's thread; the handler may change the packet in place.
    std::function<void(std::uint8_t* packet, std::size_t size)> OnAudioData;

    // What the device hands over; public so that a test can play the device.
    void Captured(const std::uint8_t* pcm, std::size_t bytes);

private:
    void BufferFilled(const std::uint8_t* block);

    const Clock& clock_;
    std::unique_ptr<AudioSource> source_;
    bool open_ = false;
    bool deviceRunning_ = false;
    IntervalTimer encodeTimer_{kEncodeInterval};
    Mp3CodecState* encoder_ = nullptr;
    std::uint32_t seq_ = 0;

    mutable std::mutex lock_;  // the queue and has-data, between device and owner
    std::deque<std::vector<std::uint8_t>> queue_;
    bool hasData_ = false;
    TAudioLevelBuffer level_;

    std::vector<std::uint8_t> pending_;  // the device thread's partial block
    std::vector<std::uint8_t> packet_;
};

}  // namespace kal::room
