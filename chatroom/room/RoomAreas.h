#pragma once

#include <memory>
#include <vector>

#include "chatroom/room/RoomArea.h"

namespace kal::room {

// Every area of the room window, in the order they see the room's events; each sets its own
// pointer in the context.
std::vector<std::unique_ptr<TRoomArea>> MakeRoomAreas(TRoomContext& context, TRoomView& view);

}  // namespace kal::room
