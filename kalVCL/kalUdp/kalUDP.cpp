/*
 * Enciphers a command in its own copy, leaving the caller's buffer untouched, and hands the result
 * to SendBuf.
 */
#include "kalVCL/kalUdp/kalUDP.h"

#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "platform/base/DebugMsg.h"

namespace kal {

bool TkalUDP::SendEnc(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                      std::uint32_t key, std::uint16_t* messageId) {
    // 65528 bytes encipher to 65532, but 65529 would pad to 65536 and overflow the 16-bit length.
    if (len > kMaxPlainCommand) {
        DebugMsg("command refused: too long to encipher into one message");
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buf);
    std::vector<std::uint8_t> stream(bytes, bytes + len);
    TEAEncryptStream(stream, TeaKeyFromSession(key));
    return SendBuf(ip, port, stream.data(), stream.size(), true, messageId);
}

}  // namespace kal
