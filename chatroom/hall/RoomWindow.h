#pragma once

#include <QWidget>
#include <functional>

#include "chatroom/hall/HallPackets.h"

namespace kal::room {

// What the room panel needs of the room window that lives inside it: the entry with the two
// records of the admission, and the request to leave the room, which the window raises.
class TRoomWindow : public QWidget {
public:
    using QWidget::QWidget;

    virtual void EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) = 0;

    // Raised by the window when the room must be left.
    std::function<void()> OnRoomClose;
};

// Makes the room panel's room window (no owner); nothing while there is no room window.
using RoomWindowFactory = std::function<TRoomWindow*()>;

}  // namespace kal::room
