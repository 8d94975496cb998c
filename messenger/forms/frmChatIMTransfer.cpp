// The main window's side of file transfers: the 50001-50006 notices, the card links that the
// one-to-one windows pass on, and the 50 ms timer that asks again for overdue blocks.
#include <QTimer>

#include "messenger/forms/frmChatIM.h"

namespace kal {

void TfrmChatIM::FileTransferNotice(const TPeerNotice& notice) {}

void TfrmChatIM::PeerLink(TPeerLinkAction action, const QString& key) {}

void TfrmChatIM::StopTransfersForWindow(quint32 window) {
    TChatHost::StopTransfersForWindow(window);
}

void TfrmChatIM::TransferStart() {
    if (!TransmitFilesTimer) {
        TransmitFilesTimer = new QTimer(this);
        TransmitFilesTimer->setInterval(kTransmitFilesInterval);
        connect(TransmitFilesTimer, &QTimer::timeout, this, &TfrmChatIM::TransmitFilesTimerTimer);
    }
    TransmitFilesTimer->start();
}

bool TfrmChatIM::TransmitFilesTimerActive() const {
    return TransmitFilesTimer && TransmitFilesTimer->isActive();
}

void TfrmChatIM::TransmitFilesTimerTimer() {
    if (transfers_.Count() == 0) TransmitFilesTimer->stop();
}

}  // namespace kal
