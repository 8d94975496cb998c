#include "messenger/core/ServerList.h"

#include <stdexcept>

#include "kalVCL/kalUdp/ConvertError.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/Gbk.h"

namespace kal {

std::optional<std::string> DecipherServerAddress(std::string_view cipher, std::string_view key) {
    std::string bytes;
    try {
        bytes = DecipherHexText(cipher, key);
    } catch (const ConvertError&) {
        return std::nullopt;
    }
    // The entry ends at its first zero byte, as a length-prefixed copy of a C string would.
    bytes = Gbk::Cut(bytes.substr(0, bytes.find('\0')), kServerAddressBytes);
    if (bytes.empty()) return std::nullopt;
    return Gbk::ToUtf8(bytes);
}

}  // namespace kal
