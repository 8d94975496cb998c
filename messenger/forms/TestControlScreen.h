#pragma once

#include <QPointer>
#include <QString>

class QLocalSocket;

namespace kal {

class TfrmChatIM;

// The test hook's screen verbs (see main.cpp): where things are on the screen, for a test that
// clicks them with the real mouse. Each answer is "x y w h" in screen coordinates, or NONE
// when the thing does not show:
//   where <name>              the visible widget of that object name in a visible window
//   whereitem <action>        the item of that object name in a menu that is open
//   wherefriend <id>          the friend's row in the main window's friend tree (NONE while
//                             its group is folded or the row is scrolled away)
//   wheregroup <id>           the row of the group that holds the friend in that tree
//   wherelink <id> <prefix>   the first link of the friend's window's transcript whose href
//                             starts with the prefix (NONE while it is scrolled away)
// False when the line is no screen verb (nothing was answered).
bool RunScreenControl(TfrmChatIM& window, const QString& line,
                      const QPointer<QLocalSocket>& socket);

}  // namespace kal
