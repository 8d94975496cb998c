/*
 * Cleans text for display and finds last positions, counted from 1.
 */
#include "chatroom/hall/kalUtils.h"

namespace kal::room {

std::string StripAngleChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '<' && c != '>') out += c;
    }
    // Brackets are already gone, so "a\r<\nb" gives "a".
    if (const auto crlf = out.find("\r\n"); crlf != std::string::npos) out.resize(crlf);
    return out;
}

std::size_t LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return text.size();
    const auto at = text.rfind(sub);
    // "b" in "abcb": rfind gives 3, the result is 4.
    return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace kal::room
