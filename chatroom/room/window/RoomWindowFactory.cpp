/*
 * Makes the function that opens a room window for the hall, and routes the window's messages and
 * its request for the self info window back to that hall.
 */
#include "chatroom/room/window/RoomWindowFactory.h"

#include <QPointer>

#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {

RoomWindowFactory MakeRoomWindowFactory(TfrmRoomHall& hall) {
    // The pointer turns null when the hall is destroyed, so the factory and both callbacks test it
    // at each call; they can outlive the hall.
    return [hall = QPointer<TfrmRoomHall>(&hall)]() -> TRoomWindow* {
        if (!hall) return nullptr;
        auto deliver = [hall](quint32 message) {
            if (!hall) return;
            if (message == TfrmRoomHall::WM_HALL_ROOM_NAME) hall->RoomJoined();
            if (message == TfrmRoomHall::WM_HALL_SHOW_HALL) hall->ShowHall();
        };
        return new TfrmChatMulti({.Cipher = RoomEncrypt(),
                                  .Config = RoomConfig(),
                                  .Levels = hall->LevelConfig,
                                  .Hall = hall.data(),
                                  .HallMessage = deliver,
                                  .OpenSelfInfo = [hall]() -> QWidget* {
                                      return hall ? hall->OpenSelfInfo() : nullptr;
                                  }});
    };
}

}  // namespace kal::room
