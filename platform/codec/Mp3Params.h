#pragma once

// The LAME settings of the room's MP3 encoder, apart so that the benchmark's bare LAME baseline
// codes with exactly the same ones.

#include <lame/lame.h>

namespace kal {

// Stereo at `kbps` constant, no VBR tag, no bit reservoir, input and output at `sampleRate`;
// applied with lame_init_params. False when LAME refuses them.
bool FillMp3Params(lame_global_flags* gf, int kbps, int sampleRate);

}  // namespace kal
