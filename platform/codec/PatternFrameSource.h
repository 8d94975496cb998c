#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/PacedFrameSource.h"

namespace kal {

// The picture of frame `number` of the test pattern: colour bars that move with the frame
// number, and the number itself as a row of large black and white blocks across the top, big
// enough to read back after lossy coding. Bottom-up BGR24, BgrFrameBytes(width, height) bytes.
void DrawPatternFrame(std::uint32_t number, int width, int height, std::uint8_t* bgr);
std::vector<std::uint8_t> PatternFrame(std::uint32_t number, int width, int height);

// Reads the frame number back from a (possibly coded and decoded) pattern picture; nothing
// when the number blocks do not hold clear black and white.
std::optional<std::uint32_t> ReadPatternNumber(const std::uint8_t* bgr, int width, int height);

// A camera stand-in: pattern frames 0, 1, 2, ... of the asked size at the asked rate, on a
// thread of its own, paced by its clock.
class PatternFrameSource final : public PacedFrameSource {
public:
    explicit PatternFrameSource(const Clock& clock = SystemClock::Instance())
        : PacedFrameSource(clock) {}
    ~PatternFrameSource() override { Stop(); }

private:
    bool Prepare(int& width, int& height, int& framesPerSecond) override;
    bool Fill(std::uint8_t* bgr) override;

    std::uint32_t next_ = 0;
};

}  // namespace kal
