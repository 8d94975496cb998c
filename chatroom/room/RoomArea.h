#pragma once

namespace kal::room {

class TRoomContext;
class TRoomDispatcher;
class TRoomView;

// One area of the room window's logic (members, microphones, gifts, management...): it
// registers the codes it handles and follows the room's life. Every call comes on the main
// thread, in the order the areas were made.
class TRoomArea {
public:
    TRoomArea(TRoomContext& context, TRoomView& view) : ctx_(context), view_(view) {}
    virtual ~TRoomArea() = default;
    TRoomArea(const TRoomArea&) = delete;
    TRoomArea& operator=(const TRoomArea&) = delete;

    // The codes it handles.
    virtual void Register(TRoomDispatcher& dispatcher) {}
    // Entering: the records are in the context, nothing sent yet.
    virtual void OnEnter() {}
    // After the join answer 20111 (session fields set).
    virtual void OnJoined() {}
    // Every pump tick, before the tick's packet.
    virtual void OnTick() {}
    // The window's destruction, before the leave command 20015; the channel is still active.
    virtual void OnLeave() {}

protected:
    TRoomContext& ctx_;
    TRoomView& view_;
};

}  // namespace kal::room
