#pragma once

#include "chatroom/room/window/UserTreeView.h"

namespace kal::room {

// The microphone queue tree: ordered by the members' places in the queue. A member queued
// again while he has a node goes before the first node of a greater place or his own node,
// whichever comes first.
class TOrderTreeView : public TUserTreeView {
public:
    using TUserTreeView::TUserTreeView;

protected:
    int InsertPosition(const TUserInfo_Chat& record) const override;
    // Before a node of a greater place.
    bool GoesBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) const override;
    std::int16_t OrderKey(const TUserInfo_Chat& record) const override;
};

}  // namespace kal::room
