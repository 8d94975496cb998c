#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/Tick.h"
#include "platform/codec/ClockPacer.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// A frame source that delivers on a thread of its own as the time of its clock passes: the
// system clock gives a camera's real-time pace, a test's fake clock exactly the frames its
// time accounts for. Subclasses say what size and rate they deliver and fill each picture.
class PacedFrameSource : public FrameSource {
public:
    // After a stall longer than this, the source goes on from the present instead of
    // delivering everything it missed.
    static constexpr std::uint32_t kMaxCatchUpMs = 1000;

    explicit PacedFrameSource(const Clock& clock);
    // Subclasses call Stop in their own destructors, before their Fill goes away.
    ~PacedFrameSource() override;

    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) final;
    void Stop() final;

    // The size frames come at, once started.
    int Width() const { return width_; }
    int Height() const { return height_; }

protected:
    // Called by Start with the asked size and rate, which it may change to the source's own;
    // false refuses the start.
    virtual bool Prepare(int& width, int& height, int& framesPerSecond) = 0;
    // The next picture (bottom-up BGR24 of the prepared size); false when there is none.
    virtual bool Fill(std::uint8_t* bgr) = 0;

private:
    void Step(std::uint32_t now);
    std::uint32_t DueTime() const;

    ClockPacer pacer_;
    OnFrame onFrame_;
    int width_ = 0;
    int height_ = 0;
    int rate_ = 0;
    std::uint32_t start_ = 0;  // when frame 0 of the current run was due
    std::uint64_t count_ = 0;  // frames of the current run delivered
    std::vector<std::uint8_t> frame_;
};

}  // namespace kal
