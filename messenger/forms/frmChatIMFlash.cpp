// The main window's part of magic emotions: it plays the ones that arrive.
#include "messenger/chat/frmShowFlash.h"
#include "messenger/forms/frmChatIM.h"

namespace kal {

void TfrmChatIM::ShowMagicEmotion(const std::string& flashUrl) {
    auto* player = new TfrmShowFlash();
    player->Play(QString::fromStdString(flashUrl));
}

}  // namespace kal
