#pragma once

#include "chatroom/hall/RoomWindow.h"

namespace kal::room {

class TfrmRoomHall;

// The room panel's factory in the program: every room of the hall opens in a TfrmChatMulti
// with the program's cipher and configuration, the hall's level settings, and the hall as the
// receiver of the room window's messages.
RoomWindowFactory MakeRoomWindowFactory(TfrmRoomHall& hall);

}  // namespace kal::room
