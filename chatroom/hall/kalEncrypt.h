#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"

namespace kal::room {

// The cipher of every hall, room and registration packet: the TEA stream format (the packet
// zero-filled to whole 8-byte blocks, each block enciphered, then the plain length as a 4-byte
// little-endian trailer) under the installation's room packet key, which the servers share.
//
// One object serves the main thread and the receive threads of every channel at once; its lock
// makes each call one exclusive operation on the work stream, which keeps its memory between
// calls so that a packet costs no allocation.
class TEncrypt {
public:
    // Bytes of the key text that make the TEA key; the rest of the text is not used.
    static constexpr std::size_t kKeyBytes = 16;

    // The key from Keys.ini [Keys] RoomPacket; throws KeyMissing when it is missing or shorter
    // than kKeyBytes (the message never holds the key).
    TEncrypt();
    // The first kKeyBytes of keyText; a shorter text throws std::invalid_argument.
    explicit TEncrypt(std::string_view keyText);
    TEncrypt(const TEncrypt&) = delete;
    TEncrypt& operator=(const TEncrypt&) = delete;

    // Replaces Buf by its enciphered form (8 * ceil(n / 8) + 4 bytes) and returns that size.
    std::size_t Encrypt(std::vector<std::uint8_t>& Buf);
    // Replaces Buf by the plain bytes and returns their number. A block that is not whole
    // cipher blocks plus the trailer, or whose trailer claims more bytes than the blocks hold,
    // throws TeaError("Invalid data size!"): Buf keeps the received bytes, the work stream
    // keeps nothing, and the caller drops the datagram.
    std::size_t Decrypt(std::vector<std::uint8_t>& Buf);

private:
    std::mutex lock_;
    const TeaKey key_;
    std::vector<std::uint8_t> work_;
};

}  // namespace kal::room
