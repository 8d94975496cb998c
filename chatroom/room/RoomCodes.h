#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kal::room {

// One code that the room server sends: the least number of bytes its handler reads (what the
// layout holds up to its last fixed field; counted entries and texts after it are clamped to
// the bytes by the handler) and a name for trace lines.
struct RoomCodeInfo {
    std::uint32_t Code;
    std::size_t MinSize;
    std::string_view Name;
};

// The 73 codes, in ascending order. A code that is not here reaches no handler.
std::span<const RoomCodeInfo> RoomCodes();
const RoomCodeInfo* FindRoomCode(std::uint32_t code);

}  // namespace kal::room
