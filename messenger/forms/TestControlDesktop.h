#pragma once

#include <QPointer>
#include <QString>

class QLocalSocket;

namespace kal {

class TfrmChatIM;

// The test hook's desktop-viewing verbs (see main.cpp), one answer a line:
//   deskstart <id>      "远程桌面" of the friend's window, as a click gives it     -> OK / NONE
//   deskstate           {"count", "sessions": [{"key", "direction" (0 own, 1 received),
//                       "peer", "running"}], "stream": "none"|"sharer"|"viewer",
//                       "framesSent", "viewer" (open and visible), "caption" (its title or
//                       ""), "width", "height" (the stream's bitmap)}
//   deskpicture <path>  the viewer's last decoded picture as PNG (RGB, top-down) -> OK / NONE
//   deskgrab <path>     the viewer window grabbed as PNG                          -> OK / NONE
//   deskclose           closes the viewer window as the user does                -> OK / NONE
// False when the line is no desktop verb (nothing was answered).
bool RunDesktopControl(TfrmChatIM& window, const QString& line,
                       const QPointer<QLocalSocket>& socket);

}  // namespace kal
