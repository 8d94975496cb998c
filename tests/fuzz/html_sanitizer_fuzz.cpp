// Feeds the HTML sanitizer with hostile HTML, as UTF-8 or as raw UTF-16 (which can hold lone
// surrogates), and checks every promise it makes on what comes out.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "SanitizerInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf16 = data[0] & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const QString input = utf16 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                                                     static_cast<qsizetype>((size - 1) / 2))
                                : QString::fromUtf8(text, static_cast<qsizetype>(size - 1));
    kal::fuzz::CheckSanitized(input);
    return 0;
}
