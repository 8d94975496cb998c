/*
 * Keeps an ini file as an ordered list of raw lines with the parsed keys and values beside them.
 * Parse splits the text into a preamble and sections; reads look lines up through Find and
 * FindKey. Writes change a line's raw and parsed forms together, because ToText builds its output
 * from the raw text alone. Sections that share a name stay separate entries, and lookups stop at
 * the first. Save passes the text to Folders::ReplaceFile, but fails when there is no path, as
 * after FromText, or when loading was marked unreadable.
 */
#include "platform/base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Bytes outside A-Z pass unchanged, so multi-byte UTF-8 characters are compared exactly and the
// locale plays no part.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// A line break inside a written name or value would add lines of its own to the file.
std::string OneLine(std::string_view s) {
    std::string out(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

bool IsBlankLine(std::string_view raw) { return Trim(raw).empty(); }

bool ParseDecimal(std::string_view s, int& out) {
    // from_chars takes a '-' but no '+'; a '+' may only stand before the digits.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        // Without the digit test, "+-5" would lose its plus and be read as -5.
        if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text has to be consumed: "12abc" fails, and so does a number that does not fit an
    // int.
    return ec == std::errc{} && end == s.data() + s.size();
}

bool ParseHex(std::string_view digits, int& out) {
    std::uint64_t v = 0;
    if (digits.empty()) return false;
    // Parsed in 64 bits so that the 32-bit limit can be checked afterwards: "FFFFFFFF" passes and
    // becomes -1, while "1FFFFFFFF" is refused. For an unsigned type from_chars takes no minus
    // sign, so "-1" fails too.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<int>(static_cast<std::uint32_t>(v));
    return true;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    // Non-blocking, so that a FIFO put in place of the file cannot hang the program on open;
    // only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[65536];
    ssize_t n = 0;
    // Ends with n at 0 at the end of the file, or negative after a read error, which is what the
    // return value tests. An interrupted read is repeated.
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return n == 0;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        // exists returns false both for a missing file and when the check itself fails. Only the
        // second sets ec, and then Save must not replace a file whose content is unknown.
        unreadable_ = static_cast<bool>(ec);
        return;
    }
    std::string text;
    if (!ReadWholeFile(path_, text)) {
        unreadable_ = true;
        return;
    }
    Parse(text);
    loaded_ = true;
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // Declared outside the branch because text becomes a view into it and is used until the loop
    // ends.
    std::string converted;
    if (!Gbk::IsValidUtf8(text)) {
        converted = Gbk::ToUtf8(text);
        text = converted;
    }
    while (!text.empty()) {
        const auto eol = text.find('\n');
        // On a last line without a line feed eol is npos, so substr takes the whole rest and the
        // next statement empties text.
        std::string_view raw = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        // Every carriage return at the end belongs to the line break, so that the line reads
        // the same after a save (which writes it with a bare line feed).
        while (raw.ends_with('\r')) raw.remove_suffix(1);

        const std::string_view trimmed = Trim(raw);
        if (trimmed.starts_with('[')) {
            // For "[Main] x" the bracket is found at 5, giving 4 characters, "Main". Without a
            // closing bracket the count is huge and substr stops at the end of the line.
            const std::string_view inner = trimmed.substr(1, trimmed.find(']') - 1);
            sections_.push_back({std::string(Trim(inner)), std::string(raw), {}});
            continue;
        }
        // The key stays empty for comments, for lines without '=' and for lines ahead of the first
        // section. IsKey is then false, so lookups pass over them while their raw text is still
        // written back.
        Line line{std::string(raw), {}, {}};
        const auto eq = trimmed.find('=');
        const bool comment = trimmed.starts_with(';') || trimmed.starts_with('#');
        if (!comment && eq != std::string_view::npos && !sections_.empty()) {
            line.key = Trim(trimmed.substr(0, eq));
            line.value = Trim(trimmed.substr(eq + 1));
        }
        (sections_.empty() ? preamble_ : sections_.back().lines).push_back(std::move(line));
    }
}

// Untouched lines come out with their original spacing. Each line gets a line feed, including a
// last one that had none when read.
std::string IniFile::ToText() const {
    std::string out;
    for (const Line& line : preamble_) out.append(line.raw).append("\n");
    for (const Section& section : sections_) {
        out.append(section.header).append("\n");
        for (const Line& line : section.lines) out.append(line.raw).append("\n");
    }
    return out;
}

bool IniFile::Save() const {
    if (path_.empty() || unreadable_) return false;
    return Folders::ReplaceFile(path_, ToText());
}

IniFile::Section* IniFile::Find(std::string_view section) {
    // as_const selects the const overload; without it this function would call itself. Dropping
    // const again is legal because this overload runs on a non-const object.
    return const_cast<Section*>(std::as_const(*this).Find(section));
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
    // Parse stores names trimmed, so the name asked for is trimmed as well before comparing.
    section = Trim(section);
    for (const Section& s : sections_) {
        if (SameName(s.name, section)) return &s;
    }
    return nullptr;
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return nullptr;
    key = Trim(key);
    for (const Line& line : s->lines) {
        if (line.IsKey() && SameName(line.key, key)) return &line;
    }
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const Line* line = FindKey(section, key);
    // The default stands in only for a missing key; a key with nothing after '=' returns an empty
    // string.
    return std::string(line ? std::string_view(line->value) : def);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const Line* line = FindKey(section, key);
    if (!line) return def;
    const std::string_view v = line->value;
    int out = 0;
    // The prefix has to come first: "-0x10" is tried as decimal, fails at the 'x' and gives the
    // default.
    const bool hex = v.starts_with("0x") || v.starts_with("0X");
    const bool ok = hex ? ParseHex(v.substr(2), out) : ParseDecimal(v, out);
    return ok ? out : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const Line* line = FindKey(section, key);
    if (!line) return def;
    if (line->value == "1" || SameName(line->value, "true")) return true;
    if (line->value == "0" || SameName(line->value, "false")) return false;
    return def;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string name = OneLine(Trim(section));
    const std::string keyName = OneLine(Trim(key));
    const std::string text = OneLine(value);
    // A line with an empty key would not count as a key when read back, so nothing is written, and
    // no section is added either.
    if (keyName.empty()) return;

    Section* s = Find(name);
    if (!s) {
        // These are the lines the new section will follow. A blank line is put between them unless
        // one is there already; a preceding section with only a header gets one too.
        const std::vector<Line>& last = sections_.empty() ? preamble_ : sections_.back().lines;
        const bool fileHasText = !sections_.empty() || !preamble_.empty();
        if (fileHasText && (last.empty() || !IsBlankLine(last.back().raw))) {
            (sections_.empty() ? preamble_ : sections_.back().lines).push_back({});
        }
        sections_.push_back({name, "[" + name + "]", {}});
        // Taken after push_back, which may move the sections to new memory.
        s = &sections_.back();
    }
    // The stored value is trimmed, while the raw line keeps the blanks around the text. Reading
    // the saved file trims them, so both give the same value.
    Line updated{{}, keyName, std::string(Trim(text))};
    for (Line& line : s->lines) {
        if (line.IsKey() && SameName(line.key, keyName)) {
            line.value = updated.value;
            // Rebuilt with the spelling the key already has, but without the blanks around '='.
            // Writing "b" to "NAME" turns "Name = a" into "Name=b".
            line.raw = line.key + "=" + text;
            return;
        }
    }
    // A new key goes after the section's last key (or its last non-blank line), so that the
    // blank lines and comments that lead into the next section stay where they are.
    auto& lines = s->lines;
    auto at = std::find_if(lines.rbegin(), lines.rend(), [](const Line& l) { return l.IsKey(); });
    if (at == lines.rend()) {
        at = std::find_if(lines.rbegin(), lines.rend(),
                          [](const Line& l) { return !IsBlankLine(l.raw); });
    }
    updated.raw = keyName + "=" + text;
    // base() of a reverse iterator is the position just after the element found. With the lines
    // "a=1", "" and "; note", the search stops at "a=1" and the new key lands ahead of the blank
    // line. If neither search finds anything, base() is the start of the list.
    lines.insert(at.base(), std::move(updated));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Written as digits, which ReadBool and ReadInteger both understand.
    WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    const Section* s = Find(section);
    if (!s) return keys;
    for (const Line& line : s->lines) {
        if (!line.IsKey()) continue;
        // Compares with the names collected so far, which keeps file order and the spelling of the
        // first occurrence.
        const bool seen = std::any_of(keys.begin(), keys.end(),
                                      [&](const std::string& k) { return SameName(k, line.key); });
        if (!seen) keys.push_back(line.key);
    }
    return keys;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) {
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return SameName(n, s.name); });
        if (!seen) names.push_back(s.name);
    }
    return names;
}

void IniFile::EraseSection(std::string_view section) {
    section = Trim(section);
    std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    // Only the first section of that name is searched, the same one that reads use.
    Section* s = Find(section);
    if (!s) return;
    key = Trim(key);
    // Removes repeated lines as well; if only the first went, the next read would find the value
    // of the second.
    std::erase_if(s->lines, [&](const Line& l) { return l.IsKey() && SameName(l.key, key); });
}

}  // namespace kal
