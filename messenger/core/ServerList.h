#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// Text bytes of one server entry: a 21-byte entry is a length byte and 20 bytes of text.
inline constexpr std::size_t kServerAddressBytes = 20;

// The messaging servers: the deciphered address texts (UTF-8, at most kServerAddressBytes
// bytes in the GBK of the entry), in the order of their keys in Config.ini. Filled by
// TkalChatCFG::Load on the main thread before any channel runs; read by the token step and the
// token channel's receive thread afterwards.
using TServerList = std::vector<std::string>;

// The address text of one configured entry, cut to its 20 bytes; nothing when the text is not
// a hex cipher text or deciphers to nothing (such an entry names no server).
std::optional<std::string> DecipherServerAddress(std::string_view cipher, std::string_view key);

}  // namespace kal
