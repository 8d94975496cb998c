/*
 * Computes a gauge level from PCM and keeps the start of the latest chunk for a reader on another
 * thread.
 */
#include "avengine/AudioLevel.h"

#include <algorithm>
#include <cstdlib>

namespace kal {

int AudioLevel(std::span<const std::int16_t> samples) {
    int peak = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(samples.size(), 32); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // A peak of 7500 gives 50 and the extreme -32768 gives 218; an empty span gives 0.
    return peak * 100 / 15000;
}

void TAudioLevelBuffer::SetLength(std::size_t samples) {
    std::lock_guard guard(lock_);
    length_ = samples;
}

void TAudioLevelBuffer::Put(const std::uint8_t* pcm, std::size_t bytes) {
    std::lock_guard guard(lock_);
    // An odd last byte is dropped: 65 bytes with a length of 128 keep 32 samples.
    const std::size_t n = std::min(length_, bytes / 2);
    samples_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        samples_[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
    valid_ = true;
}

void TAudioLevelBuffer::Clear() {
    std::lock_guard guard(lock_);
    valid_ = false;
    samples_.clear();
}

std::optional<std::vector<std::int16_t>> TAudioLevelBuffer::Samples() const {
    std::lock_guard guard(lock_);
    if (!valid_) return std::nullopt;
    return samples_;
}

}  // namespace kal
