#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"

namespace kal {

// The ciphers and the digest as the messaging client reaches them. Every call works on its own
// buffers, so one object (or none: the members are static) may serve several threads.
class TCrypt {
public:
    static std::string AESEncryptHex(std::string_view text, std::string_view keyText,
                                     int selector = 0);
    static std::string AESDecryptHex(std::string_view hex, std::string_view keyText,
                                     int selector = 0);

    // MD5 of the bytes as 32 lower-case hex digits.
    static std::string MD5Hex(std::string_view bytes);

    // Enciphers the first len bytes of buf into the stream format, replaces buf with the result
    // and returns its length (8 * ceil(len / 8) + 4). len beyond buf's size throws
    // std::out_of_range.
    static std::size_t TEAEncrypt(std::vector<std::uint8_t>& buf, std::size_t len,
                                  const TeaKey& key);

    // Deciphers the first len bytes of buf, replaces buf with the plain bytes and returns their
    // length. TeaError("Invalid data size!") reaches the caller with buf unchanged.
    static std::size_t TEADecrypt(std::vector<std::uint8_t>& buf, std::size_t len,
                                  const TeaKey& key);
};

}  // namespace kal
