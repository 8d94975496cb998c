#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <optional>
#include <string>

namespace kal::test {

// Pictures taken on a real X server go to build/screenshots, for a person to look at.
inline QString ScreenshotDir() {
    return QDir::cleanPath(QStringLiteral(KAL_TESTS_DIR) + "/../screenshots");
}

// True in the copy of the test program that RunUnderXvfb started with `childFlag` set.
inline bool IsXvfbChild(const char* childFlag) { return std::getenv(childFlag) != nullptr; }

// How the copy under xvfb-run ended: its exit code (-1 when it did not finish in time or
// crashed) and everything it wrote, stdout and stderr together.
struct XvfbChildResult {
    int exitCode = -1;
    std::string output;
};

// Runs this test program again under xvfb-run with the xcb platform, limited to the tests
// `gtestFilter` names and with `childFlag` set, so that those tests draw on a real X server.
// Nothing when xvfb-run is not installed (the caller skips). `screen` is Xvfb's screen size.
inline std::optional<XvfbChildResult> RunUnderXvfb(const char* childFlag,
                                                   const QString& gtestFilter,
                                                   QSize screen = QSize(1280, 800)) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) return std::nullopt;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childFlag, "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString size =
        QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height());
    child.start(xvfb, {"-a", "-s", size, QCoreApplication::applicationFilePath(),
                       "--gtest_filter=" + gtestFilter});
    XvfbChildResult result;
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        result.output = child.readAll().toStdString() + "\n(did not finish within 180 s)";
        return result;
    }
    result.output = child.readAll().toStdString();
    if (child.exitStatus() == QProcess::NormalExit) result.exitCode = child.exitCode();
    return result;
}

}  // namespace kal::test
