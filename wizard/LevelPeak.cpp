/*
 * Finds the loudest sample of a PCM block by stepping through whole frames and reading the first
 * channel of each. An unsupported format or a null block gives 0, the same as silence.
 */
#include "wizard/LevelPeak.h"

#include <algorithm>
#include <cstdlib>

namespace kal {
namespace {

constexpr int kMaxMagnitude = 32767;

int Magnitude16(const std::uint8_t* sample) {
    const auto value = static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
    return std::min(std::abs(static_cast<int>(value)), kMaxMagnitude);
}

int Magnitude8(const std::uint8_t* sample) {
    // 0 gives 128 * 256 = 32768, cut to 32767; 255 gives 127 * 256 = 32512.
    return std::min(std::abs(static_cast<int>(*sample) - 128) * 256, kMaxMagnitude);
}

}  // namespace

int BlockPeak(const std::uint8_t* pcm, std::size_t bytes, const AudioFormat& format) {
    const bool wide = format.BitsPerSample == 16;
    if (!pcm || (!wide && format.BitsPerSample != 8) || format.Channels < 1) return 0;
    const std::size_t sampleBytes = wide ? 2 : 1;
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(format.Channels);
    int peak = 0;
    for (std::size_t at = 0; at + frameBytes <= bytes; at += frameBytes)
        peak = std::max(peak, wide ? Magnitude16(pcm + at) : Magnitude8(pcm + at));
    return peak;
}

}  // namespace kal
