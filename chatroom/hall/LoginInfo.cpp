/*
 * Keeps a short most-recent-first list of ids in an ini section. Every operation reads the file
 * afresh and holds no state between calls; saving rewrites the section from the loaded list, while
 * deleting removes a single key.
 */
#include "chatroom/hall/LoginInfo.h"

#include <algorithm>

#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal::room {
namespace {

constexpr std::string_view kSection = "LoginID";

std::string Trim(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    // Without this return, substr would throw on text made of blanks only.
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(kBlanks) - first + 1));
}

}  // namespace

std::filesystem::path LoginInfoFile() { return Folders::DataDir() / kLoginInfoFileName; }

void LoadLoginIDs(const std::filesystem::path& file, std::vector<std::string>& list) {
    const IniFile ini(file);
    for (int i = 0; i < kMaxLoginIDs; ++i) {
        std::string id = Trim(ini.ReadString(kSection, std::to_string(i), ""));
        if (!id.empty()) list.push_back(std::move(id));
    }
}

bool SaveLoginID(const std::filesystem::path& file, std::string_view id) {
    const std::string newest = Trim(id);
    std::vector<std::string> ids;
    LoadLoginIDs(file, ids);
    // Dropping the id before inserting it moves it to the front: 7, 8, 9 with 8 saved becomes 8,
    // 7, 9.
    std::erase(ids, newest);
    ids.insert(ids.begin(), newest);
    if (ids.size() > static_cast<std::size_t>(kMaxLoginIDs)) ids.resize(kMaxLoginIDs);

    IniFile ini(file);
    ini.EraseSection(kSection);
    for (std::size_t i = 0; i < ids.size(); ++i)
        ini.WriteString(kSection, std::to_string(i), ids[i]);
    return ini.Save();
}

bool DeleteLoginID(const std::filesystem::path& file, std::string_view id) {
    const std::string wanted = Trim(id);
    // A missing key reads as empty, so an empty id would match the first gap.
    if (wanted.empty()) return false;
    IniFile ini(file);
    for (int i = 0; i < kMaxLoginIDs; ++i) {
        const std::string key = std::to_string(i);
        if (Trim(ini.ReadString(kSection, key, "")) != wanted) continue;
        ini.DeleteKey(kSection, key);
        return ini.Save();
    }
    return false;
}

}  // namespace kal::room
