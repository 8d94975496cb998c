// The room window's reach outside itself: the messaging client's main window of the own id
// (the add-friend proposal and the friend invitation) and the address-location service.
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/room/window/LocationLookup.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/base/Gbk.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/WindowRegistry.h"

namespace kal::room {
namespace {

// The messaging client's main window is found by its class and the own id in decimal.
constexpr char kMessengerClass[] = "TfrmChatIM";

}  // namespace

void TfrmChatMulti::PostMessenger(quint32 message, quint64 wParam, qint64 lParam,
                                  const QByteArray& bytes) {
    // Not running is the usual case: nothing is shown, as the window would not be found.
    LocalEndpoint::Send(kMessengerClass, QString::number(core_->Context().OwnID()),
                        {message, wParam, lParam, bytes});
}

void TfrmChatMulti::ProposeFriend(std::uint32_t userId, const std::string& nickname) {
    // The copy-data record: the tag is the id, the data the nickname with its zero.
    QByteArray bytes = QByteArray::fromStdString(Gbk::FromUtf8(nickname));
    bytes.append('\0');
    PostMessenger(WM_COPYDATA, WindowRegistry::Instance().Token(this), userId, bytes);
}

void TfrmChatMulti::OnInviteFriend() {
    PostMessenger(WM_INVITE_FRIENDS, core_->Context().RoomInfo.RoomID(), 0, {});
}

void TfrmChatMulti::LookupLocation(const std::string& address,
                                   std::function<void(const std::string& location)> done) {
    if (!lookup_) lookup_ = new TLocationLookup(this);
    lookup_->Lookup(o_.Config.IPLookupHost, address, std::move(done));
}

}  // namespace kal::room
