#include "chatroom/room/window/OrderTreeView.h"

#include "chatroom/room/RoomMembers.h"

namespace kal::room {

int TOrderTreeView::InsertPosition(const TUserInfo_Chat& record) const {
    for (int row = 0; row < NodeCount(); ++row) {
        if (QueueTreeBefore(record, *NodeAt(row))) return row;
    }
    return -1;
}

}  // namespace kal::room
