/*
 * Reads the monotonic clock as a 32-bit millisecond count and shares one clock object built on it.
 */
#include "platform/base/Tick.h"

#include <ctime>

namespace kal {

std::uint32_t Tick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967297 ms becomes 1.
    return static_cast<std::uint32_t>(ms);
}

const SystemClock& SystemClock::Instance() {
    static const SystemClock clock;
    return clock;
}

}  // namespace kal
