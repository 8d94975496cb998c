/*
 * Builds the language table from INI text and serves lookups in it. FromText fills one map per
 * section through ForEachNumbered, which passes over keys that are not numbers; Load feeds a file
 * through the same path. LanguageRes keeps one shared table and reloads it when the program folder
 * changes.
 */
#include "chatroom/room/LanguageRes.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal::room {
namespace {

// The whole text must be a number in 32 bits: "-5" passes, while "12x", "+5" and an empty text
// give nullopt.
std::optional<std::int32_t> NumberOf(std::string_view text) {
    std::int32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || at != end) return std::nullopt;
    return value;
}

// Calls fn(number, value) for every key of the section that is a decimal number.
template <typename Fn>
void ForEachNumbered(const IniFile& ini, std::string_view section, Fn fn) {
    for (const std::string& key : ini.ReadSection(section)) {
        // The value is read by the key as written, since "007" and "7" give the same number but
        // are different keys.
        if (const auto number = NumberOf(key)) fn(*number, ini.ReadString(section, key, ""));
    }
}

}  // namespace

TLanguageRes TLanguageRes::FromText(std::string_view text) {
    const IniFile ini = IniFile::FromText(text);
    TLanguageRes table;
    ForEachNumbered(ini, "Str", [&](std::int32_t number, std::string value) {
        table.strs_[number] = std::move(value);
    });
    ForEachNumbered(ini, "Interesting", [&](std::int32_t number, const std::string& value) {
        // Only the first bar splits: "a|b|c" gives "a" and "b|c". Without a bar the whole value is
        // the text before the target.
        const auto bar = value.find('|');
        if (bar == std::string::npos) {
            table.interesting_[number] = {value, {}};
        } else {
            table.interesting_[number] = {value.substr(0, bar), value.substr(bar + 1)};
        }
    });
    ForEachNumbered(ini, "Tag", [&](std::int32_t code, const std::string& value) {
        // An entry whose value is not a number is left out, so GetTag answers 0 for its code.
        if (const auto number = NumberOf(value)) table.tags_[code] = *number;
    });
    return table;
}

TLanguageRes TLanguageRes::Load(const std::filesystem::path& file) {
    const IniFile ini(file);
    return FromText(ini.ToText());
}

std::string TLanguageRes::GetStr(std::int32_t number) const {
    const auto it = strs_.find(number);
    return it == strs_.end() ? std::string() : it->second;
}

std::pair<std::string, std::string> TLanguageRes::GetInterestingStrs(std::int32_t number) const {
    const auto it = interesting_.find(number);
    return it == interesting_.end() ? std::pair<std::string, std::string>() : it->second;
}

std::int32_t TLanguageRes::GetTag(std::int32_t code) const {
    const auto it = tags_.find(code);
    return it == tags_.end() ? 0 : it->second;
}

const TLanguageRes& LanguageRes() {
    static std::mutex lock;
    static std::filesystem::path loadedFrom;
    static TLanguageRes table;
    std::lock_guard guard(lock);
    const std::filesystem::path file = Folders::ProgramDir() / TLanguageRes::kFileName;
    // loadedFrom starts empty, so the first call loads. Only the path is compared: edits to the
    // file are not noticed, and a missing file is not tried again while the folder stays the same.
    if (file != loadedFrom) {
        table = TLanguageRes::Load(file);
        // Set after the load, so that a load ending in an exception is tried again by the next
        // call.
        loadedFrom = file;
    }
    return table;
}

}  // namespace kal::room
