// The main window's side of desktop viewing: the 50015-50018 notices, the card links that the
// one-to-one windows pass on, and the sessions' environment and stream.
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/ui/QtText.h"

namespace kal {

void TfrmChatIM::ConnectDesktops() {
    desktops_ = std::make_unique<TChatIMDesktops>(*this, *core_, clock_, remoteDesktops_);
}

TReostHandShakeManage& TfrmChatIM::RemoteDesktops() {
    return desktops_ ? desktops_->List() : remoteDesktops_;
}

void TfrmChatIM::DesktopNotice(const TPeerNotice& notice) {
    if (!desktops_) return;
    if (notice.Code == cmd::DesktopInvite) return RouteDesktopInvite(notice);
    desktops_->CommandReceived(notice.Code, notice.Record);
}

// The dispatcher passes friends' invitations only; the window of the inviter shows the card.
void TfrmChatIM::RouteDesktopInvite(const TPeerNotice& notice) {
    const std::optional<TDesktopInvite> invite = TDesktopInvite::Parse(notice.Record);
    if (!invite) return;
    TfrmChatSingle* form = GetChatSingleForm(*this, notice.SenderID);
    if (!form) return;
    RemoteDesktops().Add(TReostHandShakeSession::Direction::Received, form->FriendID(),
                         S(form->FriendNick()), form->Transcript()->DesktopCards(),
                         form->WindowToken(), notice.Record, invite->ServerAddress);
}

void TfrmChatIM::DesktopLink(TPeerLinkAction action, const QString& key) {
    TReostHandShakeManage& list = RemoteDesktops();
    const std::string k = S(key);
    switch (action) {
        case TPeerLinkAction::DesktopCancel:
            return list.CancelByKey(k);
        case TPeerLinkAction::DesktopAccept:
            return list.AcceptByKey(k);
        case TPeerLinkAction::DesktopDecline:
            return list.DeclineByKey(k);
        case TPeerLinkAction::DesktopStop:
            return list.StopByKey(k, core_->OwnUser.UserID);
        default:
            return;
    }
}

void TfrmChatIM::StopDesktopSession(std::uint32_t peerId) {
    RemoteDesktops().StopByPeer(peerId, core_->OwnUser.UserID);
}

}  // namespace kal
