/*
 * Quits the Qt application after hooking its aboutToQuit signal to launch the same executable
 * again.
 */
#include "chatroom/hall/RestartProgram.h"

#include <QCoreApplication>

#include "platform/base/DebugMsg.h"
#include "platform/ipc/DetachedProcess.h"
#include "platform/ui/QtText.h"

namespace kal::room {

void RestartProgram() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    // Keeps a second call from connecting another handler, which would start two instances on one
    // quit.
    static bool armed = false;
    if (!armed) {
        armed = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
            const std::string self = S(QCoreApplication::applicationFilePath());
            if (!StartDetached(self)) DebugMsg("the program could not start itself again");
        });
    }
    QCoreApplication::quit();
}

}  // namespace kal::room
