#pragma once

// A real desktop for tests that depend on it: inside the copy of a test program that
// RunUnderXvfb started (DISPLAY set), a window manager (openbox) is started and waited for, and
// clicks are real X events at screen positions (xdotool), as a person's mouse makes them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

namespace kal::test {

// Runs a program to its end (at most `ms`); its exit code, -1 when it failed to run or to end.
inline int RunTool(const QString& program, const QStringList& args, int ms = 10000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The window manager of the X server that DISPLAY names, running while this object lives.
class WindowManager {
public:
    // Starts openbox and waits (at most `ms`) until it has claimed the screen. False, with the
    // reason, when it is not installed or did not come up.
    bool Start(QString* why, int ms = 15000) {
        const QString openbox = QStandardPaths::findExecutable("openbox");
        const QString xprop = QStandardPaths::findExecutable("xprop");
        if (openbox.isEmpty() || xprop.isEmpty()) {
            *why = "openbox or xprop is not installed";
            return false;
        }
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(openbox, {"--sm-disable"});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QProcess check;
            check.start(xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"});
            check.waitForFinished(5000);
            if (check.readAllStandardOutput().contains("window id")) return true;
            if (process_->state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        *why = "openbox did not claim the screen: " + QString::fromLocal8Bit(process_->readAll());
        return false;
    }

    ~WindowManager() {
        if (!process_) return;
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished();
        }
    }

private:
    std::unique_ptr<QProcess> process_;
};

// A left click at a screen position through the X server, as the user's mouse makes it. False
// when xdotool is missing or failed.
inline bool XClick(QPoint screen) {
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) return false;
    return RunTool(xdotool, {"mousemove", "--sync", QString::number(screen.x()),
                             QString::number(screen.y()), "click", "1"}) == 0;
}

}  // namespace kal::test
