#pragma once

#include <cstddef>
#include <cstdint>

#include "kalVCL/kalUdp/PackUdp.h"

namespace kal {

// The messaging client's channel: SendEnc enciphers a command with the session key (TEA)
// before it goes out reliably. Deciphering is the receiver's business.
class TkalUDP : public TPackUdp {
public:
    // The longest plain command whose cipher text (padded to 8, plus a 4-byte trailer) still
    // fits the 16-bit message length of the channel.
    static constexpr std::size_t kMaxPlainCommand = 65528;

    explicit TkalUDP(const Clock& clock = SystemClock::Instance())
        : TPackUdp(kMessengerSends, clock) {}

    // Returns false when the command was not taken (switched off, or too long to encipher).
    // `messageId`, when given, receives the id that OnGiveUp would name.
    bool SendEnc(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                 std::uint32_t key, std::uint16_t* messageId = nullptr);
};

}  // namespace kal
