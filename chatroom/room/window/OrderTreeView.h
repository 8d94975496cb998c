#pragma once

#include "chatroom/room/window/UserTreeView.h"

namespace kal::room {

// The microphone queue tree: ordered by the members' places in the queue.
class TOrderTreeView : public TUserTreeView {
public:
    using TUserTreeView::TUserTreeView;

protected:
    int InsertPosition(const TUserInfo_Chat& record) const override;
};

}  // namespace kal::room
