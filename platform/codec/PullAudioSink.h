#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codec/MediaStreams.h"

namespace kal {

// Speakers that ask for their PCM: once started, the device calls Fill for one block each time
// a block's worth of its buffer has played, on the device's own thread, and plays what Fill
// wrote. A player that must decide per buffer what comes next (silence, the next frame, a jump)
// decides it at the moment the device needs it.
class PullAudioSink {
public:
    using Fill = std::function<void(std::uint8_t* block, std::size_t bytes)>;

    virtual ~PullAudioSink() = default;
    // Opens the device for `format` with a buffer of `deviceBlocks` blocks of `blockBytes`;
    // false without a device or when it refuses the format. Nothing plays yet.
    virtual bool Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) = 0;
    // Starts pulling; the first Fills fill the empty device buffer.
    virtual void Start(Fill fill) = 0;
    // Stops and joins: no Fill runs after it returns.
    virtual void Close() = 0;
};

// A pushed sink driven as a pulled one: Start fills the device's buffers one Fill each, and
// every buffer the sink reports done is refilled by one Fill and written again, as a wave-out
// device reuses its headers. A sink that reports a buffer done inside its own Write (a null
// sink) would pull without end: such a done is not answered.
class PulledAudioSink final : public PullAudioSink {
public:
    explicit PulledAudioSink(std::unique_ptr<AudioSink> sink);
    ~PulledAudioSink() override;

    bool Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) override;
    void Start(Fill fill) override;
    void Close() override;

    AudioSink& Sink() { return *sink_; }

private:
    void Refill();

    std::unique_ptr<AudioSink> sink_;
    bool open_ = false;
    std::size_t blockBytes_ = 0;
    int deviceBlocks_ = 0;
    Fill fill_;
    std::mutex fillLock_;  // Start's first fills and the sink's done thread
    std::atomic<std::thread::id> refilling_{};
    std::vector<std::uint8_t> block_;
};

}  // namespace kal
