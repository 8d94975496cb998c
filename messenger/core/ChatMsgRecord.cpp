#include "messenger/core/ChatMsgRecord.h"

#include <algorithm>

namespace kal {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; a stray byte stands alone.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 1;
}

}  // namespace

std::string CutToGbkCapacity(std::string_view utf8, std::size_t capacity) {
    std::size_t pos = 0;
    std::size_t width = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        const std::size_t length = std::min(SequenceLength(lead), utf8.size() - pos);
        const std::size_t gbkBytes = lead < 0x80 ? 1 : 2;
        if (width + gbkBytes > capacity) break;
        width += gbkBytes;
        pos += length;
    }
    return std::string(utf8.substr(0, pos));
}

}  // namespace kal
