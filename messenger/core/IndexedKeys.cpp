/*
 * Collects a section's numbered keys by walking the names it holds, parsing the index out of each
 * and reading the values of those in range.
 */
#include "messenger/core/IndexedKeys.h"

#include <charconv>

namespace kal {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    }
    return true;
}

// The index of "<prefix><index>", or -1.
int IndexOf(std::string_view key, std::string_view prefix) {
    if (!StartsWithNoCase(key, prefix)) return -1;
    const std::string_view digits = key.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return -1;
    int index = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Trailing text ("12a") stops the parse early and an overflowing number sets the error code;
    // both give -1.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return -1;
    return index;
}

}  // namespace

std::map<int, std::string> ReadIndexedKeys(const IniFile& ini, std::string_view section,
                                           std::string_view prefix, int count) {
    std::map<int, std::string> values;
    for (const std::string& key : ini.ReadSection(section)) {
        const int index = IndexOf(key, prefix);
        // A count of zero or less drops every key.
        if (index < 0 || index >= count) continue;
        // Names differing only in case ("IP1", "ip1") share an index; emplace keeps the first one
        // listed.
        values.emplace(index, ini.ReadString(section, key, ""));
    }
    return values;
}

}  // namespace kal
