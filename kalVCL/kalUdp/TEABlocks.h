#pragma once

// The block-cipher loops behind the TEA stream format, one per code path. Internal to the
// transport: callers use the stream functions of TEACrypt.h.

#include <cstdint>
#include <span>

#include "kalVCL/kalUdp/TEACrypt.h"

namespace kal::tea {

// True when this processor has the instructions of the path.
bool Runs(TeaImpl impl);

// Cipher every whole 8-byte block of data in place, each on its own (ECB); a partial block at
// the end is left alone. The path must be one that Runs.
void EncryptBlocks(TeaImpl impl, std::span<std::uint8_t> data, const TeaKey& key);
void DecryptBlocks(TeaImpl impl, std::span<std::uint8_t> data, const TeaKey& key);

}  // namespace kal::tea
