#pragma once

// A real window manager (openbox) on the X server of a test that runs under Xvfb, so that
// windows get frames, stacking and placement as on a desktop.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace kal::test {

// True once the manager on $DISPLAY has announced itself on the root window.
inline bool WindowManagerRunning() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    if (!xprop.waitForFinished(5000)) return false;
    return xprop.readAllStandardOutput().contains("window id");
}

// Starts openbox on $DISPLAY and waits (bounded) until it manages the screen. The process
// lives as long as the returned object; nothing when openbox or xprop is missing or it did
// not come up.
inline std::unique_ptr<QProcess> StartWindowManager() {
    if (QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xprop").isEmpty())
        return nullptr;
    auto wm = std::make_unique<QProcess>();
    wm->setProcessChannelMode(QProcess::ForwardedChannels);
    wm->start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!wm->waitForStarted(10000)) return nullptr;
    if (!QTest::qWaitFor(WindowManagerRunning, 20000)) return nullptr;
    return wm;
}

}  // namespace kal::test
