#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kal::room {

// The room's language table: the texts behind the fun-word numbers and the fun-word number of
// each flower code. It ships in the program folder as LanguageRes.ini, UTF-8:
//   [Str]          number=text                   fun words below 4001 shown as chat lines
//   [Interesting]  number=before|after           the two texts of a fun-word line (4001 up)
//   [Tag]          code=number                   the fun word of a flower code of the tool bar
class TLanguageRes {
public:
    static constexpr std::string_view kFileName = "LanguageRes.ini";

    // A missing or unreadable file gives an empty table: every text empty, every tag 0.
    static TLanguageRes Load(const std::filesystem::path& file);
    static TLanguageRes FromText(std::string_view text);

    // The text of a fun-word number below 4001; empty for numbers outside the table.
    std::string GetStr(std::int32_t number) const;
    // The text before and the text after the target of a fun-word line; both empty when the
    // number is not in the table.
    std::pair<std::string, std::string> GetInterestingStrs(std::int32_t number) const;
    // The fun-word number of a flower code; 0 when the code is not in the table.
    std::int32_t GetTag(std::int32_t code) const;

private:
    std::map<std::int32_t, std::string> strs_;
    std::map<std::int32_t, std::pair<std::string, std::string>> interesting_;
    std::map<std::int32_t, std::int32_t> tags_;
};

// The program's table, read from the program folder when first asked (again when a test
// switched the program folder since).
const TLanguageRes& LanguageRes();

// The calls of the language table as the room and its panels make them.
inline std::string GetStr(std::int32_t number) { return LanguageRes().GetStr(number); }
inline std::pair<std::string, std::string> GetInterestingStrs(std::int32_t number) {
    return LanguageRes().GetInterestingStrs(number);
}
inline std::int32_t GetTag(std::int32_t code) { return LanguageRes().GetTag(code); }

}  // namespace kal::room
