/*
 * Ties the main window's desktop sessions to one environment, one stream and one step timer.
 * Received commands reach the sessions through List(), which first refreshes the environment and
 * starts the timer; StepChannels then drives the sockets and stops the timer once the list is
 * empty.
 */
#include "messenger/forms/ChatIMDesktops.h"

#include <QMetaObject>
#include <QPointer>

#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/CommandCodes.h"
#include "platform/base/Folders.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

TChatIMDesktops::TChatIMDesktops(QObject& window, TChatIMCore& core, const Clock& clock,
                                 TReostHandShakeManage& list,
                                 DesktopStreamBinding::ScreenOpener openScreen)
    : window_(window), core_(core), list_(list), stream_(clock, std::move(openScreen)) {
    env_.OwnUser = &core_.OwnUser;
    env_.SendCommand = [this](const std::vector<std::uint8_t>& record) {
        core_.SendCommand(record);
    };
    env_.Stream = &stream_;
    env_.Time = &clock;
    Refresh();
    // The list gets the address of env_, so the values that Refresh writes later need no second
    // call.
    list_.SetEnvironment(&env_);

    // WM_DESKTOP_VIEW_CLOSED, posted: the chat window ends its session after the close.
    stream_.OnViewerClosed = [](std::uint32_t chatWindow) {
        // A token that leads to no chat window gives null and the close is dropped. The QPointer
        // is tested again in the queued call, as the form may be destroyed in between.
        const QPointer<TfrmChatSingle> form =
            qobject_cast<TfrmChatSingle*>(WindowRegistry::Instance().FromToken(chatWindow));
        if (!form) return;
        QMetaObject::invokeMethod(
            form.data(),
            [form] {
                if (form) form->WMDesktopViewClosed();
            },
            Qt::QueuedConnection);
    };

    // The callback captures this, so the destructor deletes the timer before the members go. It
    // stays stopped until List() is called.
    stepTimer_ = new QTimer(&window_);
    stepTimer_->setInterval(kStepIntervalMs);
    QObject::connect(stepTimer_, &QTimer::timeout, &window_, [this] { StepChannels(); });
}

TChatIMDesktops::~TChatIMDesktops() {
    // The sessions end first: a running one stops the stream and its channel goes, before the
    // stream and the environment they use.
    delete stepTimer_;
    while (const TReostHandShakeSession* s = list_.GetItem(0)) list_.RemoveByKey(s->SessionKey());
    // The list outlives this object and must not keep a pointer to env_.
    list_.SetEnvironment(nullptr);
}

void TChatIMDesktops::Refresh() {
    env_.ProgramDir = Folders::ProgramDir().string();
    env_.MessagingServer = core_.ChatCFG.SessionServer.load();
    env_.TransferPort = static_cast<std::uint32_t>(core_.ChatCFG.TransPort);
}

// Calling this with no session costs one tick: StepChannels finds the list empty and stops the
// timer again.
TReostHandShakeManage& TChatIMDesktops::List() {
    Refresh();
    // A session may be added now: its channel registers on the timer's steps.
    if (!stepTimer_->isActive()) stepTimer_->start();
    return list_;
}

void TChatIMDesktops::StepChannels() {
    if (list_.Count() == 0) {
        stepTimer_->stop();
        return;
    }
    for (std::size_t i = 0; i < list_.Count(); ++i) {
        // Sessions of another type than TReostHandShake are passed over.
        if (auto* s = dynamic_cast<TReostHandShake*>(list_.GetItem(i))) s->Socket().Step();
    }
}

void TChatIMDesktops::CommandReceived(std::uint32_t code, DesktopBytes record) {
    switch (code) {
        case cmd::DesktopCancel:
            return List().CancelReceived(record);
        case cmd::DesktopAnswer:
            return List().AnswerReceived(record);
        case cmd::DesktopStop:
            return List().StopReceived(record);
        default:
            return;
    }
}

}  // namespace kal
