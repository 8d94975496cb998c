#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kal {

// Raised when text that should hold a number does not; the message follows the standard integer
// conversion error ("'zz' is not a valid integer value").
class ConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Value of one hex digit (either letter case), or -1.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one or two hex digits as a byte; anything else raises ConvertError.
inline std::uint8_t HexDigitsToByte(std::string_view digits) {
    const auto invalid = [&] {
        return ConvertError("'" + std::string(digits) + "' is not a valid integer value");
    };
    if (digits.empty() || digits.size() > 2) throw invalid();
    int value = 0;
    for (const char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) throw invalid();
        value = value * 16 + d;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace kal
