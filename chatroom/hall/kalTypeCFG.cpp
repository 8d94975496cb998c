/*
 * Reads the level names, their welcome templates and three pane colours from one ini file, then
 * answers look-ups by level name. The names and templates are parallel lists, so they must change
 * together.
 */
#include "chatroom/hall/kalTypeCFG.h"

#include <algorithm>

#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal::room {

void TkalTypeCFG::Load() {
    std::string dir = Folders::ProgramDir().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    ProgramDir = dir;
    const IniFile ini(Folders::ProgramDir() / "UserLevel.ini");
    LevelNames = ini.ReadSection("UserInRoom");
    // Emptied first so that a second Load does not shift templates against the names.
    Welcomes.clear();
    for (const std::string& name : LevelNames)
        Welcomes.push_back(ini.ReadString("UserInRoom", name, kDefaultWelcome));
    GiftColor = ini.ReadString("BGCOLOR", "Gift", kDefaultColor);
    PubChatColor = ini.ReadString("BGCOLOR", "PubChat", kDefaultColor);
    PriChatColor = ini.ReadString("BGCOLOR", "PriChat", kDefaultColor);
}

const std::string* TkalTypeCFG::WelcomeFor(std::string_view levelName) const {
    // The match is exact and case-sensitive; of duplicate names the first wins.
    const auto at = std::find(LevelNames.begin(), LevelNames.end(), levelName);
    if (at == LevelNames.end()) return nullptr;
    return &Welcomes[static_cast<std::size_t>(at - LevelNames.begin())];
}

}  // namespace kal::room
