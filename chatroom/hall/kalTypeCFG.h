#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kal::room {

// The room's level settings from UserLevel.ini in the program folder: a welcome template for
// each level name ([UserInRoom], in file order) and the background colours of the chat panes
// ([BGCOLOR], six hex digits RRGGBB).
class TkalTypeCFG {
public:
    static constexpr std::string_view kDefaultColor = "FFFFFF";
    static constexpr std::string_view kDefaultWelcome =
        "<FONT STYLE=\"font: 10pt 黑体; color:red\"><b>【系统】: %s欢迎 %s %s(%d) "
        "进入房间<b></FONT>";

    // Reads the file; a missing file gives empty lists and the default colours.
    void Load();

    // The welcome template of a level name, or nothing when the level is not listed.
    const std::string* WelcomeFor(std::string_view levelName) const;

    std::string ProgramDir;  // with a trailing '/'
    std::vector<std::string> LevelNames;
    std::vector<std::string> Welcomes;  // at the index of their level name
    std::string GiftColor{kDefaultColor};
    std::string PubChatColor{kDefaultColor};
    std::string PriChatColor{kDefaultColor};
};

}  // namespace kal::room
