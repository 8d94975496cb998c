#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// An ini file read and written the way the programs' settings files expect: section and key
// names match without regard to ASCII case, values are kept exactly as written (only the blanks
// around '=' and at the line ends are trimmed; no quoting, no escapes), and everything else in
// the file (order, comments, blank lines) survives a write back. Where a section or a key
// appears twice, the first one is read and written.
//
// Writes stay in memory until Save(). One object is not meant to be used from two threads.
class IniFile {
public:
    IniFile() = default;
    // Loads the file if present; a missing file is an empty ini. A file that is not valid UTF-8
    // is read as GBK. Save() refuses to overwrite a file that exists but could not be read.
    explicit IniFile(std::filesystem::path path);

    static IniFile FromText(std::string_view text);
    std::string ToText() const;

    // Writes the text in UTF-8 to a temporary file beside the target and renames it over.
    bool Save() const;
    const std::filesystem::path& Path() const { return path_; }
    // True when the file existed and was read.
    bool Loaded() const { return loaded_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // Decimal, or hex after "0x" (up to 32 bits, taken as the bit pattern); anything else: def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // "1"/"0" and "true"/"false" in any case; anything else: def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Line breaks in names and values would add lines to the file; they are written as blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of the section in file order, each once.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names in file order, each once.
    std::vector<std::string> Sections() const;
    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);
    // Removes every line of that key from the section.
    void DeleteKey(std::string_view section, std::string_view key);

private:
    struct Line {
        std::string raw;    // as read, or as rebuilt after a write
        std::string key;    // trimmed; empty for comments, blank and other lines
        std::string value;  // trimmed
        bool IsKey() const { return !key.empty(); }
    };
    struct Section {
        std::string name;
        std::string header;
        std::vector<Line> lines;
    };

    void Parse(std::string_view text);
    Section* Find(std::string_view section);
    const Section* Find(std::string_view section) const;
    const Line* FindKey(std::string_view section, std::string_view key) const;

    std::filesystem::path path_;
    bool loaded_ = false;
    bool unreadable_ = false;
    std::vector<Line> preamble_;  // lines before the first section
    std::vector<Section> sections_;
};

}  // namespace kal
