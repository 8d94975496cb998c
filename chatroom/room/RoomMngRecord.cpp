/*
 * Decides which management controls are enabled and what an add dialog's answer becomes. Typed
 * text is first cleaned by its dialog's own function, where an empty string means refused, and
 * AddOperationValue turns that empty string into no operation.
 */
#include "chatroom/room/RoomMngRecord.h"

#include <algorithm>
#include <charconv>

namespace kal::room {

bool CanEditViceOwners(std::uint8_t ownLevel, std::uint8_t ownRole) {
    return (ownLevel >= 1 && ownLevel <= 4) || (ownRole >= 5 && ownRole <= 11);
}

TRoomMngEnables MngEnables(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                           std::uint8_t ownRole) {
    TRoomMngEnables e;
    e.ViceOwnerButtons = CanEditViceOwners(ownLevel, ownRole);
    e.MinMoney = MinMoneyEnabled(settings.RoomType);
    e.Order = settings.Mic;
    return e;
}

std::string AddUserValue(std::string_view typed) {
    long long value = 0;
    const char* end = typed.data() + typed.size();
    const auto [ptr, ec] = std::from_chars(typed.data(), end, value);
    // The whole text must be the number: "12a" stops before the end and " 12" fails at once. The
    // text itself is returned, so "007" keeps its zeros and AddOperationValue later compares it as
    // different from "7".
    if (typed.empty() || ec != std::errc() || ptr != end || value == -1) return {};
    return std::string(typed);
}

std::string AddBlackIPValue(std::string_view typed) {
    std::string value(typed);
    std::erase(value, ' ');
    return value;
}

std::optional<std::string> AddOperationValue(int operation, std::string_view value,
                                             const std::vector<std::string>& listed) {
    if (value.empty()) return std::nullopt;
    if (operation != mngop::kAddViceOwner &&
        std::find(listed.begin(), listed.end(), value) != listed.end()) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace kal::room
