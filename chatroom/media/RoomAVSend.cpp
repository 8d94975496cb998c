#include "chatroom/media/RoomAVSend.h"

#include "chatroom/media/kalAVRecv.h"

namespace kal::room {

void TkalRoomAVSend::Attach(TRoomMicPanel& panel) {
    auto* recv = dynamic_cast<TkalAVRecv*>(&panel);
    if (!recv) return;
    send_.AttachVideoRecv(recv->kalVideoRecv());
    send_.AttachAudioRecv(recv->kalAudioRecv());
}

void TkalRoomAVSend::Detach(TRoomMicPanel& panel) {
    auto* recv = dynamic_cast<TkalAVRecv*>(&panel);
    if (!recv) return;
    send_.DetachVideoRecv(recv->kalVideoRecv());
    send_.DetachAudioRecv(recv->kalAudioRecv());
}

}  // namespace kal::room
