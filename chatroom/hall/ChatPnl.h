#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <string>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/RoomWindow.h"

namespace kal::room {

// The hall's room panel: makes the room window on demand, hands it the two records of the
// admission, passes its close request on and destroys it when the room is closed.
//
//   state           IsCreated  IsInited  entered by
//   empty           false      false     creation; CloseRoom
//   window created  true       false     CreateRoomForm
//   room open       true       true      InitRoom
class TChatPnl : public QFrame {
public:
    // The panel of `owner`, hidden and empty.
    explicit TChatPnl(QWidget* owner);
    ~TChatPnl() override;

    // Where every panel gets its room window; without one the panel opens empty.
    static void SetRoomWindowFactory(RoomWindowFactory factory);

    std::uint32_t RoomID = 0;
    std::string RoomName;
    bool IsCreated() const { return isCreated_; }
    bool IsInited() const { return isInited_; }

    // Kept by the panel, so that a handler set before the window exists reaches it too.
    void SetOnRoomClose(std::function<void()> handler);

    // Only in the empty state: makes the room window, a child filling the panel.
    void CreateRoomForm();
    // Copies the records; only while no room is open: the room window enters the room and the
    // panel shows.
    void InitRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room);
    // Back to empty: the panel hides and the room window (which leaves its room as it goes) is
    // freed.
    void CloseRoom();

    TRoomWindow* RoomWindow() const { return window_; }
    const hall::RoomUserRecord& SelfRecord() const { return self_; }
    const hall::RoomRecord& RoomRecord() const { return room_; }

private:
    bool isCreated_ = false;
    bool isInited_ = false;
    QPointer<TRoomWindow> window_;
    std::function<void()> onRoomClose_;
    hall::RoomUserRecord self_{};
    hall::RoomRecord room_{};
};

}  // namespace kal::room
