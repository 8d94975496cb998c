#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/MediaStreams.h"
#include "platform/codec/PacedThread.h"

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
// thread of its own.
class PatternFrameSource final : public FrameSource {
public:
    ~PatternFrameSource() override { Stop(); }
    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) override;
    void Stop() override;

private:
    bool Deliver();

    PacedThread thread_;
    OnFrame onFrame_;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t next_ = 0;
    std::vector<std::uint8_t> frame_;
};

}  // namespace kal
