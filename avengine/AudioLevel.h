#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kal {

// The level of a sample buffer as the gauges show it: the greatest absolute value among the
// first 32 signed 16-bit samples, times 100, divided by 15000. Not capped at 100.
int AudioLevel(std::span<const std::int16_t> samples);

// The latest samples of a stream, written by the audio thread and read by the main thread's
// level timer. The reader gets a copy taken under the lock, so it never sees a buffer that is
// being refilled.
class TAudioLevelBuffer {
public:
    // How many samples are kept of each chunk (the meter's FFT length).
    void SetLength(std::size_t samples);
    // Keeps the first samples of a chunk of 16-bit little-endian PCM.
    void Put(const std::uint8_t* pcm, std::size_t bytes);
    void Clear();
    // Nothing until a chunk came.
    std::optional<std::vector<std::int16_t>> Samples() const;

private:
    mutable std::mutex lock_;
    std::size_t length_ = 32;
    bool valid_ = false;
    std::vector<std::int16_t> samples_;
};

}  // namespace kal
