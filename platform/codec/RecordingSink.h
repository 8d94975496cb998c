#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/base/Tick.h"
#include "platform/codec/ClockPacer.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// A speaker stand-in: keeps every byte written to it, and plays each written buffer for its
// length in time on the clock, one after another as a device would, raising OnBufferDone on a
// thread of its own as each buffer's time runs out.
class RecordingSink final : public AudioSink {
public:
    explicit RecordingSink(const Clock& clock = SystemClock::Instance());
    ~RecordingSink() override;

    // False for formats other than 8- or 16-bit PCM of 1..8 channels, or when already open.
    bool Open(const AudioFormat& format) override;
    // Ignored while closed.
    void Write(const std::uint8_t* pcm, std::size_t bytes) override;
    // Buffers still playing are dropped without a "done"; what was written stays recorded.
    void Close() override;

    // Every byte written while open, in order.
    std::vector<std::uint8_t> Recorded() const;
    int BuffersWritten() const;
    int BuffersDone() const;
    bool IsOpen() const;

private:
    struct Pending {
        std::uint32_t end;  // when the device has played it
    };
    void Step(std::uint32_t now);

    ClockPacer pacer_;
    mutable std::mutex lock_;
    AudioFormat format_;
    bool open_ = false;
    std::vector<std::uint8_t> recorded_;
    std::deque<Pending> playing_;
    std::uint32_t playedUntil_ = 0;
    int written_ = 0;
    int done_ = 0;
};

}  // namespace kal
