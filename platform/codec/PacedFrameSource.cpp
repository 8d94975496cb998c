#include "platform/codec/PacedFrameSource.h"

#include <utility>

#include "platform/codec/VideoCodec.h"

namespace kal {

PacedFrameSource::PacedFrameSource(const Clock& clock) : pacer_(clock) {}

PacedFrameSource::~PacedFrameSource() { Stop(); }

bool PacedFrameSource::Start(int width, int height, int framesPerSecond, OnFrame onFrame) {
    Stop();
    if (!onFrame || !Prepare(width, height, framesPerSecond)) return false;
    if (width <= 0 || height <= 0 || framesPerSecond <= 0) return false;
    width_ = width;
    height_ = height;
    rate_ = framesPerSecond;
    onFrame_ = std::move(onFrame);
    frame_.assign(BgrFrameBytes(width, height), 0);
    start_ = pacer_.Time().Now();
    count_ = 0;
    return pacer_.Start([this](std::uint32_t now) { Step(now); });
}

void PacedFrameSource::Stop() { pacer_.Stop(); }

// Frame k of a run is due k / rate seconds after its start, so that rates that do not divide
// a second keep their average.
std::uint32_t PacedFrameSource::DueTime() const {
    return start_ + static_cast<std::uint32_t>(count_ * 1000 / static_cast<std::uint64_t>(rate_));
}

void PacedFrameSource::Step(std::uint32_t now) {
    if (TickDiff(now, DueTime()) >= static_cast<std::int32_t>(kMaxCatchUpMs)) {
        start_ = now;
        count_ = 0;
    }
    while (TickDiff(now, DueTime()) >= 0) {
        ++count_;
        if (Fill(frame_.data())) onFrame_(frame_.data(), frame_.size(), width_, height_);
    }
}

}  // namespace kal
