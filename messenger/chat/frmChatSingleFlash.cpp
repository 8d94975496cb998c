// The one-to-one window's magic emotions: the picker and the 10151 it sends.
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ConversationNotices.h"

namespace kal {

void TfrmChatSingle::ShowFlashPicker(QObject*) {
    ShowFlashPickerFor(this, host_.Core().ChatCFG.SelectFlash);
}

void TfrmChatSingle::SendMagicEmotion(std::uint32_t number) {
    TChatIMCore& core = host_.Core();
    core.SendCommand(
        BuildMagicEmotion(core.OwnUser, friend_.UserID, friendNick_.toStdString(), number));
}

}  // namespace kal
