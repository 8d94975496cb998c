#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace kal::test {

// 16-bit little-endian PCM as samples; with channels > 1, the first channel only.
inline std::vector<double> Samples16(const std::vector<std::uint8_t>& pcm, int channels = 1) {
    std::vector<double> out;
    const std::size_t frame = 2 * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i + frame <= pcm.size(); i += frame)
        out.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    return out;
}

// The power of one frequency in the samples (the Goertzel filter), per sample.
inline double PowerAt(const std::vector<double>& samples, double rate, double frequency) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double x : samples) {
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return samples.empty() ? 0 : power / static_cast<double>(samples.size());
}

// True when `frequency` carries at least ten times the power of each of the other probes, and
// the signal is not silence.
inline bool Dominant(const std::vector<double>& samples, double rate, double frequency,
                     std::initializer_list<double> others = {220, 330, 550, 660, 880, 1000, 1760}) {
    const double at = PowerAt(samples, rate, frequency);
    if (at < 1000) return false;
    for (double other : others)
        if (PowerAt(samples, rate, other) * 10 > at) return false;
    return true;
}

}  // namespace kal::test
