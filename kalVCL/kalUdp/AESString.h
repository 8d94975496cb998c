#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kalVCL/kalUdp/ConvertError.h"

namespace kal {

class AesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Enciphers text (its bytes) with AES in ECB mode and writes the result as upper-case hex:
// the text's length as a signed 64-bit little-endian integer in clear, then the text in 16-byte
// blocks, the last one zero-filled. The key is keyText cut or zero-padded to 16, 24 or 32 bytes
// for selector 0, 1 or 2. Any other selector throws std::invalid_argument.
std::string AESEncryptHex(std::string_view text, std::string_view keyText, int selector = 0);

// Reverses AESEncryptHex and returns every deciphered block, fill bytes included (see
// UpToFirstZero). The length in front is skipped; input too short to hold it gives the empty
// text. A malformed hex pair throws ConvertError; a cipher part that is not whole blocks throws
// AesError("Invalid buffer size for decryption").
std::string AESDecryptHex(std::string_view hex, std::string_view keyText, int selector = 0);

// The text before its first zero byte: the deciphered text without the block fill.
std::string UpToFirstZero(std::string_view text);

}  // namespace kal
