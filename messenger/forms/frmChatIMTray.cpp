// The main window's tray icon, its blinking and the hot keys (the class is spread over
// frmChatIM*.cpp).

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTimer>

#include "messenger/forms/FriendTree.h"
#include "messenger/forms/RecentTree.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmMsgPopup.h"
#include "platform/base/DebugMsg.h"
#include "platform/ui/QtText.h"

namespace kal {

// --- tray ----------------------------------------------------------------------------------------

void TfrmChatIM::BuildTray() {
    for (int i = 0; i < kTrayIconCount; ++i)
        trayIcons_[i] = QIcon(ProgramFile(QStringLiteral("Picture/Tray/%1.png").arg(i)));
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setContextMenu(pupmMenu);
    // The desktop reports the first click of a double click as a click of its own; a state menu
    // popped up at once would take the second click. So a click acts only once the double-click
    // time has passed without a second one.
    trayClickTimer_ = new QTimer(this);
    trayClickTimer_->setObjectName("trayClickTimer");
    trayClickTimer_->setSingleShot(true);
    trayClickTimer_->setInterval(QApplication::doubleClickInterval());
    connect(trayClickTimer_, &QTimer::timeout, this, &TfrmChatIM::TrayIconClick);
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) trayClickTimer_->start();
                if (reason != QSystemTrayIcon::DoubleClick) return;
                trayClickTimer_->stop();
                TrayIconDblClick();
            });
    ShowTrayIcon(kTrayOffline);
    if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon_->show();
}

bool TfrmChatIM::TrayCycling() const { return cycleTimer_->isActive(); }

bool TfrmChatIM::TipTimerActive() const { return TipTimer->isActive(); }

void TfrmChatIM::ShowTrayIcon(int index) {
    if (index < 0 || index >= kTrayIconCount) return;
    trayIndex_ = index;
    trayIcon_->setIcon(trayIcons_[index]);
}

void TfrmChatIM::SetTrayIcon(int index, bool cycling) {
    ShowTrayIcon(index);
    if (cycling) {
        if (!cycleTimer_->isActive()) cycleTimer_->start();
    } else {
        cycleTimer_->stop();
    }
}

void TfrmChatIM::CycleTrayIcon() { ShowTrayIcon((trayIndex_ + 1) % kTrayIconCount); }

void TfrmChatIM::SetTrayHint(const std::string& hint) {
    trayHint_ = Q(hint);
    trayIcon_->setToolTip(trayHint_);
}

void TfrmChatIM::TrayIconClick() {
    if (core_->Login.LoginState() != TLoginExchange::kLoggedIn) return;
    ShowMainWindow();
    pupmStatus->popup(QCursor::pos());
}

void TfrmChatIM::TrayIconDblClick() {
    if (core_->PendingSenders.Empty()) {
        ShowMainWindow();
        return;
    }
    OpenOldestUnread();
}

void TfrmChatIM::TipTimerTimer() {
    const TTrayTick tick = core_->Requests().TipTick(tipPhase_ == 0);
    // The friend tree advances the blink phases of the pending friends (the others rest); the
    // recent-contact tree shows the same phases.
    tvFriend->Blink();
    tvFriend_Recently->Blink();
    if (!tick.Pending) {
        TipTimer->stop();
        tipPhase_ = 0;
        if (core_->Login.LoginState() == TLoginExchange::kLoggedIn) {
            RefreshOwnPanel();
        } else {
            ShowTrayIcon(tick.Icon);
        }
        return;
    }
    tipPhase_ ^= 1;
    ShowTrayIcon(tick.Icon);
}

void TfrmChatIM::OpenOldestUnread() {
    const std::uint32_t id = core_->Requests().OldestUnread();
    if (id == 0) return;
    // The conversation window takes the id off the list once it has loaded the messages.
    if (id == TPendingSenders::kSystemSender) {
        ShowSystemMessages();
    } else {
        ShowChatRequest(id, core_->Requests().OpenChat(id));
    }
}

void TfrmChatIM::ShowSystemMessages() {
    ChatMsgList messages;
    try {
        if (core_->History.IsOpen())
            messages = core_->History.GetChatMessages(TPendingSenders::kSystemSender, false);
    } catch (const HistoryError& e) {
        DebugMsg(std::string("system messages: ") + e.Detail());
    }
    core_->PendingSenders.Remove(TPendingSenders::kSystemSender);
    QStringList lines;
    for (const ChatMsgLine& line : messages) lines.append(Q(line.Content));
    if (!lines.isEmpty()) TfrmMsgPopup::ShowMsgPopup(lines.join('\n'), this);
}

void TfrmChatIM::OnHotKey(int id) {
    if (id == kMsgHotKeyId) TrayIconDblClick();
    if (id == kScrHotKeyId) emit ScreenShotRequested();
}

// --- minimising ----------------------------------------------------------------------------------

void TfrmChatIM::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Minimising puts the window into the tray, where there is one.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    QTimer::singleShot(0, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    });
}

}  // namespace kal
