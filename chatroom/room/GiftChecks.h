#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kal::room {

// What the exchange dialog decides on OK: the value to exchange against the current one, and
// the digest that travels in place of the exchange password.
struct TExchangeCheck {
    enum class Result { Accepted, BelowZero, AboveCurrent };
    Result result = Result::Accepted;
    std::int32_t wanted = 0;
    // MD5 of the password's GBK bytes, 32 lower-case hex digits; set only when accepted.
    std::string digest;
};

// A box's text as an integer: the whole text a decimal number in 32 bits (an optional sign),
// 0 otherwise (empty, letters, blanks, out of range).
std::int32_t TextToIntDef0(std::string_view text);

// The exchange dialog's OK: current and wanted as the two boxes hold them, the password as
// typed (UTF-8). Below 0 and above the current value are refused; anything else, an empty or
// non-numeric value (0) included, is accepted.
TExchangeCheck CheckExchange(std::string_view currentText, std::string_view wantedText,
                             std::string_view passwordUtf8);

// The dedication word's limit: 40 GBK bytes, 20 two-byte characters.
inline constexpr std::size_t kDedicationBytes = 40;

// The longest start of the text that fits the limit in GBK without splitting a character
// (UTF-8 in and out).
std::string CutDedication(std::string_view utf8, std::size_t maxGbkBytes = kDedicationBytes);

}  // namespace kal::room
