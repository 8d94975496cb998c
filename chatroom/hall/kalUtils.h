#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text routines of the chat-room program.
namespace kal::room {

// The text without any '<' or '>', cut before its first CR LF: texts from the servers (refusals,
// nicknames) shown as plain lines.
std::string StripAngleChars(std::string_view text);

// 1-based byte position of the last occurrence of sub in text, 0 when there is none; an empty
// sub gives the length of the text.
std::size_t LastPos(std::string_view sub, std::string_view text);

}  // namespace kal::room
