#pragma once

// The x264 settings of the room's H.264 encoder, apart so that the benchmark's bare x264
// baseline codes with exactly the same ones.

#include <x264.h>

namespace kal {

// Baseline at a constant kH264BitRate, one frame out for each frame in, key frames at a fixed
// interval with their parameter sets in front (so that a receiver can join at any key frame),
// Annex B, one thread. False when x264 refuses them.
bool FillH264Params(x264_param_t& params, int frameRate, int width, int height, int keyInterval);

}  // namespace kal
