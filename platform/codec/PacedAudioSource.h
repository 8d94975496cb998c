#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/Tick.h"
#include "platform/codec/AudioFormats.h"
#include "platform/codec/ClockPacer.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// A microphone stand-in: on a thread of its own it delivers one chunk of 100 ms (the ten
// chunks a second that the capture path works in) each time the clock has moved 100 ms past
// the last one, the first one 100 ms after Start, as a device hands over a buffer once it is
// full. Subclasses say which formats they can give and fill the chunks.
class PacedAudioSource : public AudioSource {
public:
    static constexpr std::uint32_t kChunkMs = kAudioChunkMs;
    // After a stall (a stopped debugger, a suspended machine) at most this many chunks are
    // caught up at once; older time is skipped, as a device drops what its buffers could not
    // hold.
    static constexpr std::uint32_t kMaxCatchUpChunks = 10;

    explicit PacedAudioSource(const Clock& clock);
    ~PacedAudioSource() override;

    bool Start(const AudioFormat& format, OnPcm onPcm) override;
    void Stop() override;

    // Chunks handed to OnPcm since construction.
    std::uint64_t ChunksDelivered() const { return delivered_; }

protected:
    // Called in Start before any chunk: prepares for the format, false when it cannot give it.
    virtual bool Prepare(const AudioFormat& format) = 0;
    // Fills the next chunk (on the source's thread).
    virtual void Fill(std::uint8_t* pcm, std::size_t bytes) = 0;

private:
    void Step(std::uint32_t now);

    ClockPacer pacer_;
    OnPcm onPcm_;
    std::vector<std::uint8_t> chunk_;
    std::uint32_t due_ = 0;  // when the chunk being filled is complete
    std::atomic<std::uint64_t> delivered_ = 0;
};

// A tone (sine) of the given frequency and amplitude (a fraction of full scale) on every
// channel, in 8- or 16-bit PCM; its phase runs on across chunks.
class ToneSource final : public PacedAudioSource {
public:
    explicit ToneSource(double frequencyHz, double amplitude = 0.5,
                        const Clock& clock = SystemClock::Instance());
    ~ToneSource() override;

private:
    bool Prepare(const AudioFormat& format) override;
    void Fill(std::uint8_t* pcm, std::size_t bytes) override;

    const double frequency_;
    const double amplitude_;
    AudioFormat format_;
    double phase_ = 0;
};

}  // namespace kal
