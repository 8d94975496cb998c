#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/Tick.h"

namespace kal::test {

// A clock that moves only when the test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint32_t start = 0) : now_(start) {}
    std::uint32_t Now() const override { return now_.load(); }
    void Set(std::uint32_t t) { now_ = t; }
    void Advance(std::uint32_t ms) { now_ += ms; }

private:
    std::atomic<std::uint32_t> now_;
};

}  // namespace kal::test
