// The main window's side of file transfers: the 50001-50006 notices, the card links that the
// one-to-one windows pass on, the 50 ms timer that asks again for overdue blocks, and the
// screen-capture hot key.
#include <QTimer>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

void TfrmChatIM::ConnectTransfers() {
    transfers_ = std::make_unique<TChatIMTransfers>(*this, *core_, clock_, [this] {
        // WM_IM_TRANSFER_START arrives as a posted message: after what posted it.
        QMetaObject::invokeMethod(this, &TfrmChatIM::TransferStart, Qt::QueuedConnection);
    });
    TransmitFilesTimer = new QTimer(this);
    TransmitFilesTimer->setInterval(kTransmitFilesInterval);
    connect(TransmitFilesTimer, &QTimer::timeout, this, &TfrmChatIM::TransmitFilesTimerTimer);
    // Hot key 200: the first open one-to-one window sends a screenshot; none, nothing.
    connect(this, &TfrmChatIM::ScreenShotRequested, this, [] {
        const auto open = WindowRegistry::Instance().FindAll("kal::TfrmChatSingle");
        if (open.isEmpty()) return;
        if (auto* form = qobject_cast<TfrmChatSingle*>(open.front())) form->SendScreenShot();
    });
}

void TfrmChatIM::FileTransferNotice(const TPeerNotice& notice) {
    switch (notice.Code) {
        case cmd::FileOffer:
            return RouteFileOffer(notice);
        case cmd::FileAnswer:
            return transfers_->List().AnswerReceived(notice.Record);
        default:  // 50004-50006
            return transfers_->List().CommandReceived(notice.Record);
    }
}

// The dispatcher passes friends' offers only; the offer names the sender's window's partner.
void TfrmChatIM::RouteFileOffer(const TPeerNotice& notice) {
    const std::optional<TFileOffer> offer = TFileOffer::Parse(notice.Record);
    if (!offer) return;
    TfrmChatSingle* form = GetChatSingleForm(*this, notice.SenderID);
    if (!form) return;
    const TTransmitFileArgs args = TTransmitFileArgs::FromOffer(
        *offer, S(form->FriendNick()), core_->OwnUser, form->WindowToken(),
        &form->Transcript()->Cards(), &form->Dialogs());
    transfers_->List().Add(args);
}

void TfrmChatIM::PeerLink(TPeerLinkAction action, const QString& key) {
    TTransmitFileManage& list = transfers_->List();
    const std::string k = S(key);
    switch (action) {
        case TPeerLinkAction::FileCancel:
            return list.CancelByKey(k);
        case TPeerLinkAction::FileAccept:
            return list.AcceptByKey(k);
        case TPeerLinkAction::FileDecline:
            return list.DeclineByKey(k);
        case TPeerLinkAction::FileStop:
            return list.StopByKey(k, core_->OwnUser.UserID);
        default:  // the desktop sessions' links
            return DesktopLink(action, key);
    }
}

// Nobody can answer these sessions any more: they end now, and their cards say why.
void TfrmChatIM::FriendWentOffline(std::uint32_t userId) {
    transfers_->List().LoseForPeer(userId, TransferCards::Lost::PeerOffline);
}

void TfrmChatIM::SessionEnded() { transfers_->List().LoseAll(TransferCards::Lost::SessionEnded); }

void TfrmChatIM::StopTransfersForWindow(quint32 window) {
    transfers_->List().StopForWindow(window, core_->OwnUser.UserID);
}

void TfrmChatIM::TransferStart() { TransmitFilesTimer->start(); }

bool TfrmChatIM::TransmitFilesTimerActive() const { return TransmitFilesTimer->isActive(); }

void TfrmChatIM::TransmitFilesTimerTimer() {
    TTransmitFileManage& list = transfers_->List();
    if (list.Count() == 0) {
        TransmitFilesTimer->stop();
        return;
    }
    list.TransmitFileGet(kTransmitFilesInterval);
}

}  // namespace kal
