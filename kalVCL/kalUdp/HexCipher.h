#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kalVCL/kalUdp/ConvertError.h"

namespace kal {

// Length of the installation's hex cipher key.
inline constexpr std::size_t kHexCipherKeySize = 13;

// Scrambles the bytes of text into upper-case hex under the installation's 13-byte key: a random
// start byte, then one enciphered byte per text byte (2 + 2n digits). A key of another length
// throws std::invalid_argument.
std::string EncipherHexText(std::string_view text, std::string_view key);

// The same with a chosen start byte, so that a cipher text can be reproduced.
std::string EncipherHexText(std::string_view text, std::string_view key, std::uint8_t startByte);

// Reverses EncipherHexText. The cipher text must be an even number (at least two) of hex digits;
// anything else throws ConvertError. A key of another length throws std::invalid_argument.
std::string DecipherHexText(std::string_view cipher, std::string_view key);

}  // namespace kal
