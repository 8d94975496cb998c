// The one-to-one window's magic emotions: the picker and the 10151 it sends.
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ConversationNotices.h"

namespace kal {

void TfrmChatSingle::ShowFlashPicker(QObject*) {
    const QPoint mouse = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(mouse);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();
    const QString address = QString::fromStdString(host_.Core().ChatCFG.SelectFlash);
    auto* picker = new TfrmSelectFlash(QUrl(address));
    picker->move(TfrmSelectFlash::PickerPosition(mouse, picker->size(), screenSize));
    picker->OnSelect = [window = QPointer<TfrmChatSingle>(this)](std::uint32_t number) {
        if (window) window->SendMagicEmotion(number);
    };
    picker->show();
}

void TfrmChatSingle::SendMagicEmotion(std::uint32_t number) {
    TChatIMCore& core = host_.Core();
    core.SendCommand(
        BuildMagicEmotion(core.OwnUser, friend_.UserID, friendNick_.toStdString(), number));
}

}  // namespace kal
