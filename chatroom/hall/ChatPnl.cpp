/*
 * Holds one room window at a time inside a panel of the hall. CreateRoomForm gets the window from
 * a factory shared by the panels, InitRoom passes it the two records, and CloseRoom deletes it and
 * resets both flags so that the cycle can start again. InitRoom does not make the window, so
 * CreateRoomForm has to come first.
 */
#include "chatroom/hall/ChatPnl.h"

#include <QVBoxLayout>
#include <exception>

#include "platform/base/DebugMsg.h"

namespace kal::room {
namespace {

RoomWindowFactory& Factory() {
    static RoomWindowFactory factory;
    return factory;
}

}  // namespace

TChatPnl::TChatPnl(QWidget* owner) : QFrame(owner) {
    setObjectName(QStringLiteral("ChatPanel"));
    setFrameShape(QFrame::NoFrame);
    // The room window follows the panel's size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

TChatPnl::~TChatPnl() {
    RoomID = 0;
    RoomName.clear();
}

void TChatPnl::SetRoomWindowFactory(RoomWindowFactory factory) { Factory() = std::move(factory); }

void TChatPnl::SetOnRoomClose(std::function<void()> handler) {
    onRoomClose_ = std::move(handler);
    if (window_) window_->OnRoomClose = onRoomClose_;
}

void TChatPnl::CreateRoomForm() {
    if (isCreated_) return;
    // Set before the factory runs: a missing factory or a null window still counts as created and
    // is not tried again until CloseRoom.
    isCreated_ = true;
    window_ = Factory() ? Factory()() : nullptr;
    if (!window_) return;
    window_->setParent(this);
    window_->OnRoomClose = onRoomClose_;
    layout()->addWidget(window_);
    window_->show();
}

void TChatPnl::InitRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) {
    self_ = self;
    room_ = room;
    // With a room already open the stored records are replaced, but RoomID, RoomName and the
    // window stay as they were.
    if (isInited_) return;
    isInited_ = true;
    RoomID = hall::RoomRecordID(room);
    RoomName = hall::RoomRecordName(room);
    if (window_) window_->EnterRoom(self_, room_);
    show();
}

void TChatPnl::CloseRoom() {
    RoomID = 0;
    RoomName.clear();
    hide();
    if (window_) {
        try {
            window_->hide();
            delete window_.data();
        } catch (const std::exception& e) {
            DebugMsg(std::string("the room window failed as it closed: ") + e.what());
        }
    }
    isCreated_ = false;
    isInited_ = false;
}

}  // namespace kal::room
