// The room window's management window and notice editor: opened from the control panel, filled
// from the room logic's answers, their events turned into the logic's commands.
#include "chatroom/panels/manage/frmRoomMng.h"
#include "chatroom/panels/manage/frmRoomNotify.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {

void TfrmChatMulti::OpenRoomManage() {}

void TfrmChatMulti::OpenRoomBroadcast() {}

TfrmRoomMng* TfrmChatMulti::RoomManageWindow() const { return roomMng_; }

TfrmRoomNotify* TfrmChatMulti::RoomNotifyWindow() const { return roomNotify_; }

void TfrmChatMulti::ShowRoomManage(const TRoomMngSettings&, std::uint8_t, std::uint8_t) {}

bool TfrmChatMulti::IsRoomManageOpen() const { return RoomManageWindow() != nullptr; }

void TfrmChatMulti::AddMngListItem(TMngList, const std::string&, const std::string&) {}

void TfrmChatMulti::RemoveSelectedMngListItem(TMngList) {}

std::vector<std::uint32_t> TfrmChatMulti::ViceOwnerList() const { return {}; }

void TfrmChatMulti::AddViceOwner(std::uint32_t) {}

void TfrmChatMulti::RemoveViceOwner(std::uint32_t) {}

void TfrmChatMulti::OpenRoomNotify(std::uint32_t, const std::string&, std::uint32_t) {}

}  // namespace kal::room
