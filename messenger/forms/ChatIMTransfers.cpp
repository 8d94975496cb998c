/*
 * Connects file transfer sessions to the rest of the messenger: their commands are forwarded to
 * the core, their deferred work is queued on the main window's event loop, and their peer channels
 * are made with the configured port. The session list is built on an environment that is given
 * this object as host, so sessions call back through the host methods. A finished transfer takes
 * the same queue before its session is removed.
 */
#include "messenger/forms/ChatIMTransfers.h"

#include <QMetaObject>
#include <QPointer>

#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/peer/MySocketFileChannel.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

TChatIMTransfers::TChatIMTransfers(QObject& window, TChatIMCore& core, const Clock& clock,
                                   std::function<void()> transferStart)
    : window_(window),
      core_(core),
      transferStart_(std::move(transferStart)),
      env_{*this, clock,
           // The port is read when a session makes its channel: the configuration is loaded
           // after the window is made.
           [this, make = MySocketChannelFactory(clock)](std::uint32_t ownId, std::uint32_t peerId,
                                                        std::uint32_t server, std::uint16_t) {
               // The port argument of the call is ignored; the configured value is narrowed to 16
               // bits instead.
               return make(ownId, peerId, server,
                           static_cast<std::uint16_t>(core_.ChatCFG.TransPort));
           },
           TTransferConfig::FromFolders(7500)},
      list_(env_) {}

TChatIMTransfers::~TChatIMTransfers() = default;

void TChatIMTransfers::SendCommand(const std::vector<std::uint8_t>& record) {
    core_.SendCommand(record);
}

void TChatIMTransfers::SendWatchedCommand(const std::vector<std::uint8_t>& record,
                                          std::function<void()> onGiveUp) {
    core_.SendCommand(record, std::move(onGiveUp));
}

void TChatIMTransfers::PostToMain(std::function<void()> task) {
    QMetaObject::invokeMethod(&window_, std::move(task), Qt::QueuedConnection);
}

void TChatIMTransfers::TransferStart() {
    if (transferStart_) transferStart_();
}

// The chat window removes its own session; when it has gone meanwhile, the list does.
void TChatIMTransfers::TransferDone(std::uint32_t chatWindow, const std::string& transferKey) {
    const QPointer<TfrmChatSingle> form =
        qobject_cast<TfrmChatSingle*>(WindowRegistry::Instance().FromToken(chatWindow));
    const QString key = QString::fromStdString(transferKey);
    // Queued even on the main thread, so the caller returns before its session is removed. The
    // QPointer turns null if the chat window is destroyed before the task runs.
    PostToMain([this, form, key] {
        if (form) {
            form->WMChatTransferDone(key);
            return;
        }
        list_.RemoveByKey(key.toStdString());
    });
}

}  // namespace kal
