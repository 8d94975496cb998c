// The one-to-one window's file and screenshot transfers: "发送文件", "截屏" and the message
// that a received file is in place.
#include <QString>

#include "messenger/chat/frmChatSingle.h"

namespace kal {

void TfrmChatSingle::tmFileSendClick() {}

void TfrmChatSingle::SendScreenShot() {}

void TfrmChatSingle::WMChatTransferDone(const QString& transferKey) {}

QString TfrmChatSingle::ScreensFolder() { return {}; }

}  // namespace kal
