#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kal {

// A 24-bit uncompressed bitmap file of a bottom-up BGR picture (rows of width x 3 bytes
// without filler, as the video path keeps them): file header, 40-byte information header, then
// the rows bottom first, each padded to a multiple of 4 bytes.
std::vector<std::uint8_t> BmpFileBytes(const std::uint8_t* bgr, int width, int height);

// Writes them to `file` (created owner-only, replaced when it exists; a link is not
// followed). False when the file could not be written whole.
bool WriteBmpFile(const std::filesystem::path& file, const std::uint8_t* bgr, int width,
                  int height);

}  // namespace kal
