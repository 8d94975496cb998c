#pragma once

#include <cstdint>

namespace kal {

// Milliseconds from a monotonic source, wrapping at 2^32 like the tick counts that the
// protocol timers compare. Compare two ticks by their (signed or unsigned) difference.
std::uint32_t Tick();

// Signed distance from `earlier` to `later`, correct across the 32-bit wrap.
constexpr std::int32_t TickDiff(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

// Where time-driven objects read the time, so that tests can drive minutes in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t Now() const = 0;
};

// The real clock: Tick().
class SystemClock final : public Clock {
public:
    std::uint32_t Now() const override { return Tick(); }
    static const SystemClock& Instance();
};

}  // namespace kal
