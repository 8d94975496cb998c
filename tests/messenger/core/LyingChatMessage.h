#pragma once
// Copies of a one-to-one message (10086) whose length fields lie about its bytes.
#include <cstdint>
#include <vector>

#include "platform/base/ByteIO.h"

namespace kal::test {

// The message with its nickname's length byte (+26) set to `length`.
inline std::vector<std::uint8_t> WithNickLength(const std::vector<std::uint8_t>& message,
                                                std::uint8_t length) {
    ByteWriter w;
    w.Bytes(message);
    w.At(26).U8(length);
    return w.Take();
}

// The message with its text length (+74) set to `length`.
inline std::vector<std::uint8_t> WithTextLength(const std::vector<std::uint8_t>& message,
                                                std::uint32_t length) {
    ByteWriter w;
    w.Bytes(message);
    w.At(74).U32(length);
    return w.Take();
}

}  // namespace kal::test
