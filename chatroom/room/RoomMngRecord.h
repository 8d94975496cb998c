#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chatroom/room/RoomManageView.h"

// The room management window's rules, apart from its widgets: which controls a record and the
// own rights enable, and which list operation an add dialog's answer raises.
namespace kal::room {

// Operation codes of the management window's lists (its member-operation event).
namespace mngop {
inline constexpr int kAddBlackUser = 11;
inline constexpr int kDelBlackUser = 12;
inline constexpr int kAddBlackIP = 21;
inline constexpr int kDelBlackIP = 22;
inline constexpr int kAddManager = 31;
inline constexpr int kDelManager = 32;
inline constexpr int kDelTempManager = 42;
inline constexpr int kAddViceOwner = 51;
inline constexpr int kDelViceOwner = 52;
}  // namespace mngop

struct TRoomMngEnables {
    bool ViceOwnerButtons = false;  // btnAddSubRoom, btnDelSubRoom
    bool MinMoney = false;          // valMinMoney: a consumer room (type 3) only
    std::array<bool, 4> Order{};    // crb_Order1..4: the slot is open
};

// Vice owners are edited by the own level 1-4 or the own role 5-11.
bool CanEditViceOwners(std::uint8_t ownLevel, std::uint8_t ownRole);
inline bool MinMoneyEnabled(int roomType) { return roomType == 3; }
TRoomMngEnables MngEnables(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                           std::uint8_t ownRole);

// The user-number dialog's value: the text when it reads as an integer other than -1, else
// empty.
std::string AddUserValue(std::string_view typed);
// The address dialog's value: the text with every blank removed.
std::string AddBlackIPValue(std::string_view typed);

// The value an add operation raises, or nothing: an empty value (the dialog gave none) raises
// nothing, nor does one already a caption of `listed` when the operation checks for it (every
// add but the vice owner's).
std::optional<std::string> AddOperationValue(int operation, std::string_view value,
                                             const std::vector<std::string>& listed);

}  // namespace kal::room
