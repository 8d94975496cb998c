/*
 * Routes a received packet to the single handler registered for its code. Areas fill the map
 * through On before packets flow; Handle then checks code table, minimum size and handler in that
 * order, so a handler may read the fixed part of its packet without testing the length.
 */
#include "chatroom/room/RoomDispatcher.h"

#include <stdexcept>
#include <string>

#include "chatroom/room/RoomCodes.h"
#include "platform/base/DebugMsg.h"

namespace kal::room {

void TRoomDispatcher::On(std::uint32_t code, Handler handler) {
    if (!FindRoomCode(code)) {
        throw std::logic_error("room code " + std::to_string(code) + " is not in the code table");
    }
    // emplace keeps the first handler when the code is present, so the throw leaves the existing
    // registration untouched.
    if (!handlers_.emplace(code, std::move(handler)).second) {
        throw std::logic_error("room code " + std::to_string(code) + " has a handler already");
    }
}

bool TRoomDispatcher::Handle(RoomPacket& packet) {
    const std::uint32_t code = RoomCodeOf(packet);
    const RoomCodeInfo* info = FindRoomCode(code);
    if (!info) {
        DebugMsg("room: code " + std::to_string(code) + " has no handler");
        return false;
    }
    if (packet.size() < info->MinSize) {
        DebugMsg("room: " + std::to_string(code) + " of " + std::to_string(packet.size()) +
                 " bytes is shorter than " + std::to_string(info->MinSize) + ", dropped");
        return false;
    }
    const auto handler = handlers_.find(code);
    if (handler == handlers_.end()) {
        DebugMsg("room: code " + std::to_string(code) + " (" + std::string(info->Name) +
                 ") is not handled");
        return false;
    }
    try {
        // Whatever the handler did before reading past the end stays done, and the packet still
        // counts as handled.
        handler->second(packet);
    } catch (const ByteRangeError&) {
        DebugMsg("room: " + std::to_string(code) + " read past its " +
                 std::to_string(packet.size()) + " bytes");
    }
    return true;
}

}  // namespace kal::room
