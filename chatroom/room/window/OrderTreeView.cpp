#include "chatroom/room/window/OrderTreeView.h"

#include "chatroom/room/RoomMembers.h"

namespace kal::room {

int TOrderTreeView::InsertPosition(const TUserInfo_Chat& record) const {
    // His own node stops the walk too, wherever it stands: that place is walked to.
    if (!HasNode(record)) return TUserTreeView::InsertPosition(record);
    const auto& nodes = Nodes();
    for (std::size_t row = 0; row < nodes.size(); ++row) {
        if (QueueTreeBefore(record, *nodes[row])) return static_cast<int>(row);
    }
    return -1;
}

bool TOrderTreeView::GoesBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) const {
    return node.QueuePlace() > added.QueuePlace();
}

std::int16_t TOrderTreeView::OrderKey(const TUserInfo_Chat& record) const {
    return record.QueuePlace();
}

}  // namespace kal::room
