// Writes values into an ini file read from hostile text, then writes it out and reads it
// back: every value written must read back the same (line breaks as blanks, the blanks at
// the ends trimmed, as the file format keeps them), and so must everything else in the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/base/Gbk.h"
#include "platform/base/IniFile.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "ini round trip broken: %s\n--- text ---\n%s\n", what, text.c_str());
    std::abort();
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A name the format can hold: one line, not blank, and (for a key) nothing that would make
// the line a comment, a section header or split it at '='.
std::string Name(FuzzedDataProvider& input, bool key) {
    std::string name = Trimmed(input.ConsumeRandomLengthString(16));
    if (!kal::Gbk::IsValidUtf8(name)) name.clear();
    for (char c : name) {
        if (c == '\r' || c == '\n' || c == ']' || (key && c == '=')) return {};
    }
    if (key && !name.empty() && (name[0] == ';' || name[0] == '#' || name[0] == '[')) return {};
    return name;
}

// Hostile file text with at most one byte-order mark: a second one would only be taken for a
// mark by the next read (it stands first once the first is gone), which no reader sees.
std::string FileText(FuzzedDataProvider& input) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    const bool bom = input.ConsumeBool();
    std::string text = input.ConsumeRandomLengthString(1024);
    while (text.starts_with(kBom)) text.erase(0, kBom.size());
    return bom ? std::string(kBom) + text : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    kal::IniFile ini = kal::IniFile::FromText(FileText(input));
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> written;
    while (input.remaining_bytes() > 0) {
        const std::string section = Name(input, false);
        const std::string key = Name(input, true);
        std::string value = input.ConsumeRandomLengthString(64);
        if (section.empty() || key.empty() || !kal::Gbk::IsValidUtf8(value)) continue;
        switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0:
                ini.WriteString(section, key, value);
                break;
            case 1:
                value = std::to_string(input.ConsumeIntegral<int>());
                ini.WriteInteger(section, key, std::stoi(value));
                break;
            default:
                value = input.ConsumeBool() ? "1" : "0";
                ini.WriteBool(section, key, value == "1");
        }
        for (char& c : value) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        written[{Lower(section), Lower(key)}] = {section + "\n" + key, Trimmed(value)};
    }
    const std::string text = ini.ToText();
    const kal::IniFile again = kal::IniFile::FromText(text);
    for (const auto& [lowered, entry] : written) {
        const auto& [names, value] = entry;
        const std::string section = names.substr(0, names.find('\n'));
        const std::string key = names.substr(names.find('\n') + 1);
        if (ini.ReadString(section, key, "\x01") != value)
            Fail("a written value reads otherwise", text);
        if (again.ReadString(section, key, "\x01") != value)
            Fail("a value changed on the way through the text", text);
    }
    // Everything else in the file reads the same too, and a second round changes nothing.
    if (again.ToText() != text) Fail("the text changed on a second round", text);
    if (again.Sections() != ini.Sections()) Fail("the sections changed", text);
    for (const std::string& section : ini.Sections()) {
        if (again.ReadSection(section) != ini.ReadSection(section)) Fail("the keys changed", text);
        for (const std::string& key : ini.ReadSection(section)) {
            if (again.ReadString(section, key, "\x01") != ini.ReadString(section, key, "\x02")) {
                Fail("a value changed", text);
            }
        }
    }
    return 0;
}
