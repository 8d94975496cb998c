/*
 * Checks what the user types in the gift dialogs: CheckExchange reads both amounts through
 * TextToIntDef0, and CutDedication shortens a dedication to its GBK limit.
 */
#include "chatroom/room/GiftChecks.h"

#include <charconv>

#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/Gbk.h"

namespace kal::room {

std::int32_t TextToIntDef0(std::string_view text) {
    // from_chars takes a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Requiring the end of the text makes "12a" 0 rather than 12.
    if (text.empty() || error != std::errc() || at != end) return 0;
    return value;
}

TExchangeCheck CheckExchange(std::string_view currentText, std::string_view wantedText,
                             std::string_view passwordUtf8) {
    TExchangeCheck check;
    const std::int32_t current = TextToIntDef0(currentText);
    check.wanted = TextToIntDef0(wantedText);
    if (check.wanted < 0) {
        check.result = TExchangeCheck::Result::BelowZero;
    } else if (check.wanted > current) {
        // Wanting 500 with 300 at hand ends here, and the digest stays empty.
        check.result = TExchangeCheck::Result::AboveCurrent;
    } else {
        // Hashed as GBK, because the same non-ASCII password has other bytes in UTF-8.
        check.digest = TCrypt::MD5Hex(Gbk::FromUtf8(passwordUtf8));
    }
    return check;
}

std::string CutDedication(std::string_view utf8, std::size_t maxGbkBytes) {
    const std::string gbk = Gbk::FromUtf8(utf8);
    if (gbk.size() <= maxGbkBytes) return std::string(utf8);
    // With the default limit, 21 two-byte characters make 42 bytes and are cut to 20.
    return Gbk::ToUtf8(Gbk::Cut(gbk, maxGbkBytes));
}

}  // namespace kal::room
