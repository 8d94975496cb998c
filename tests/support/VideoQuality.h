#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kal::test {

// Peak signal-to-noise ratio in dB of two pictures of `bytes` 8-bit samples; infinity when
// they are equal.
inline double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
    double sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    const double mse = sum / static_cast<double>(bytes);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kal::test
