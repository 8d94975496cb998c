#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The member menu as data: which items the room window's member menu shows, enabled, and with
// which caption, for a viewer's rights, the member the menu is opened for and whether the
// microphone-queue tree has the focus. The menu widget only shows what this decides, so the
// whole rights table is tested without a window.
namespace kal::room {

// The items of the member menu; the values are what the menu hands back on a click.
enum SubMenuEnum : std::uint8_t {
    smeSelectUse = 0,
    smeSelectGive = 1,
    smeDispInfo = 2,
    smeSeeIP = 3,
    smeAddFreind = 4,
    k1 = 5,
    smeDisableChat = 6,
    smeDisableAudio = 7,
    smeDisableVideo = 8,
    k2 = 9,
    smeReqVideo = 10,
    smeAddCancelMic = 11,
    smeForbidUserPriMic = 12,
    k3 = 13,
    smeAddManager = 14,
    smeAddTempManager = 15,
    smeDropUser = 16,
    smeDropUserAndBlackUser = 17,
    smeDropUserAndBlackIP = 18,
    smeBannedChat = 19,
    K4 = 20,
    smeAddMicTime = 21,
    smeSetMicOrder = 22,
};
inline constexpr std::size_t kSubMenuCount = 23;

struct SubMenuItemInfo {
    SubMenuEnum Item;
    std::string_view Name;
    std::string_view Caption;        // UTF-8; "-" is a separator
    std::string_view SecondCaption;  // the caption of the item switched to its opposite
};

// Every item, indexed by its value.
const std::array<SubMenuItemInfo, kSubMenuCount>& SubMenuItems();
// The order in which the items stand in the menu: the chat ban comes right after the
// temporary manager.
const std::array<SubMenuEnum, kSubMenuCount>& SubMenuOrder();
bool IsSubMenuSeparator(SubMenuEnum item);

// The submenu of smeSetMicOrder: its captions, and the queue move each one asks for.
enum class QueueMove : std::uint8_t { ToTop = 0, Up = 1, Down = 2, ToBottom = 3 };
struct QueueMenuItem {
    std::string_view Caption;
    QueueMove Move;
};
const std::array<QueueMenuItem, 4>& QueueMenuItems();

// The viewer's rights that the menu looks at (each holds when it holds in the viewer's level
// record or in his role record).
struct TMenuRights {
    bool SeeIP = false;        // set at rank offset 360
    bool Mic = false;          // set 229
    bool Manager = false;      // set 37
    bool TempManager = false;  // set 69
    bool Kick = false;         // set 165
    bool ChatBan = false;      // set 295
    bool BlackUser = false;    // set 101
    bool BlackIP = false;      // set 133
    bool Queue = false;        // flag 293
    bool MicTime = false;      // flag 294
};

// What the menu looks at of the member it is opened for.
struct TMenuMember {
    std::uint32_t UserID = 0;
    std::uint8_t Role = 0;
    std::uint8_t MicType = 0;
    bool Muted = false;
    // The viewer's own switches for this member.
    bool TextBlocked = false;
    bool AudioBlocked = false;
    bool VideoBlocked = false;
};

struct TMenuItemState {
    SubMenuEnum Item = smeSelectUse;
    std::string_view Caption;
    bool Enabled = true;
    bool Visible = true;
};
// Indexed by the item's value.
using TMemberMenu = std::array<TMenuItemState, kSubMenuCount>;

TMemberMenu BuildMemberMenu(const TMenuRights& rights, const TMenuMember& member,
                            bool queueHasFocus);

}  // namespace kal::room
