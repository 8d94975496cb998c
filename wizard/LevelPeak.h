#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codec/MediaStreams.h"

namespace kal {

// The level of one recorded block: the magnitude of its greatest sample in the first channel,
// 0..32767. 16-bit samples are signed (−32768 counts as 32767); 8-bit samples are unsigned
// around 128, scaled to the 16-bit range so that both give the same bars. An odd trailing byte
// or an incomplete frame is not read.
int BlockPeak(const std::uint8_t* pcm, std::size_t bytes, const AudioFormat& format);

}  // namespace kal
