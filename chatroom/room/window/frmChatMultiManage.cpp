// The room window's management window and notice editor: opened from the control panel, filled
// from the room logic's answers, their events turned into the logic's commands.
#include <QListWidget>

#include "chatroom/panels/manage/frmRoomMng.h"
#include "chatroom/panels/manage/frmRoomNotify.h"
#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {

// Does nothing without core_ or while no ManageArea is set. The click only passes the command on;
// the window itself is made in ShowRoomManage.
void TfrmChatMulti::OpenRoomManage() {
    if (auto* manage = core_ ? core_->Context().ManageArea : nullptr) manage->OnRoomMng();
}

void TfrmChatMulti::OpenRoomBroadcast() {
    if (auto* manage = core_ ? core_->Context().ManageArea : nullptr) manage->OnRoomBroadcast();
}

// Null stands for no window, no core_ or another room's window alike, so the list methods below
// simply do nothing in all three cases.
TfrmRoomMng* TfrmChatMulti::RoomManageWindow() const {
    // One window per room: a window left from another room is not this room's.
    if (roomMng_ && core_ && roomMng_->RoomID == core_->Context().RoomInfo.RoomID())
        return roomMng_;
    return nullptr;
}

TfrmRoomNotify* TfrmChatMulti::RoomNotifyWindow() const { return roomNotify_; }

// Reuses this room's window when it is still there and otherwise builds and wires a new one, which
// then replaces whatever roomMng_ held. core_ must be set: RoomManageWindow copes without it, the
// lines after it do not.
void TfrmChatMulti::ShowRoomManage(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                                   std::uint8_t ownRole) {
    TfrmRoomMng* window = RoomManageWindow();
    if (window == nullptr) {
        window = new TfrmRoomMng(this);
        window->RoomID = core_->Context().RoomInfo.RoomID();
        TRoomContext& ctx = core_->Context();
        // The callbacks keep a reference to the room context, so it has to outlive the window.
        // They read ManageArea and CommandsArea when the event comes, not now, so an event
        // arriving while the area is null is dropped. This one also needs the window, to read the
        // settings as they stand at that moment.
        window->OnApply = [this, &ctx] {
            if (ctx.ManageArea && roomMng_) ctx.ManageArea->ApplyRoomSettings(roomMng_->Settings());
        };
        window->UserMngInfo = [&ctx] {
            if (ctx.ManageArea) ctx.ManageArea->UserMngInfo();
        };
        window->OnUserOperate = [&ctx](int operation, const std::string& value) {
            if (ctx.CommandsArea) ctx.CommandsArea->RoomMngOperate(operation, value);
        };
        window->ModifyWelcomeStyle = [&ctx](const std::string& style) {
            if (ctx.ManageArea) ctx.ManageArea->ModifyWelcomeStyle(style);
        };
        window->PreviewCallBack = [&ctx](const std::string& style, const std::string& welcome) {
            if (ctx.ManageArea) ctx.ManageArea->PreviewWelcome(style, welcome);
        };
        roomMng_ = window;
    }
    // Runs for a reused window too, so opening it again refreshes what it shows.
    window->ShowRoomInfo(settings, ownLevel, ownRole);
}

bool TfrmChatMulti::IsRoomManageOpen() const { return RoomManageWindow() != nullptr; }

void TfrmChatMulti::AddMngListItem(TMngList list, const std::string& caption,
                                   const std::string& nickname) {
    if (TfrmRoomMng* window = RoomManageWindow()) window->AddListItem(list, caption, nickname);
}

void TfrmChatMulti::RemoveSelectedMngListItem(TMngList list) {
    if (TfrmRoomMng* window = RoomManageWindow()) window->RemoveSelectedListItem(list);
}

std::vector<std::uint32_t> TfrmChatMulti::ViceOwnerList() const {
    std::vector<std::uint32_t> ids;
    if (TfrmRoomMng* window = RoomManageWindow()) {
        // The rows' text is the only source of the ids here. Text that is no number gives 0, which
        // is still put in the list.
        for (int i = 0; i < window->lsbSubRoom->count(); ++i)
            ids.push_back(window->lsbSubRoom->item(i)->text().trimmed().toUInt());
    }
    return ids;
}

// Does not look for the id first, so adding it twice makes two rows.
void TfrmChatMulti::AddViceOwner(std::uint32_t userId) {
    if (TfrmRoomMng* window = RoomManageWindow())
        window->lsbSubRoom->addItem(QString::number(userId));
}

void TfrmChatMulti::RemoveViceOwner(std::uint32_t userId) {
    TfrmRoomMng* window = RoomManageWindow();
    if (window == nullptr) return;
    const QString id = QString::number(userId);
    // Deleting an item takes it out of the list and moves the later rows up, hence the walk from
    // the end. With rows 7, 7, 9 and id 7, rows 1 and 0 go and 9 stays; walking forward would step
    // over the second 7.
    for (int i = window->lsbSubRoom->count() - 1; i >= 0; --i) {
        if (window->lsbSubRoom->item(i)->text().trimmed() == id) delete window->lsbSubRoom->item(i);
    }
}

void TfrmChatMulti::OpenRoomNotify(std::uint32_t ownId, const std::string& roomName,
                                   std::uint32_t roomId) {
    auto* editor = new TfrmRoomNotify(this);
    editor->UserID = ownId;
    editor->RoomName = roomName;
    editor->RoomID = roomId;
    TRoomContext& ctx = core_->Context();
    editor->OnSendNotice = [&ctx](const std::string& html) {
        if (ctx.ManageArea) ctx.ManageArea->SendRoomNotice(html);
    };
    // Each call makes a new editor, and RoomNotifyWindow gives the latest. Its fields, callback
    // and this pointer are set before the dialog is shown.
    roomNotify_ = editor;
    editor->ShowDialog();
}

}  // namespace kal::room
