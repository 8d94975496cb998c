#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "chatroom/room/RoomPacket.h"

namespace kal::room {

// The room window's one entry for what the room server sends: one handler per code of the
// code table (RoomCodes.h). A packet shorter than its code's minimum reaches no handler, and
// neither does a code outside the table or one that nobody registered; each leaves a trace line.
class TRoomDispatcher {
public:
    using Handler = std::function<void(RoomPacket&)>;

    // Registers the one handler of a code. A code outside the table, or one registered twice,
    // is a fault of the program: it throws std::logic_error.
    void On(std::uint32_t code, Handler handler);
    bool Has(std::uint32_t code) const { return handlers_.contains(code); }

    // True when a handler ran. A handler that reads past the packet (a fault the minimum did
    // not catch) is stopped there with a trace line.
    bool Handle(RoomPacket& packet);

private:
    std::unordered_map<std::uint32_t, Handler> handlers_;
};

}  // namespace kal::room
