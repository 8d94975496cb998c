#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cstdlib>
#include <string>

// A copy that the program restart started (RestartProgramTest) reports how it was started,
// its argument count and the bytes on its standard input, and runs no test.
static bool ReportRestartedCopy(int argc) {
    const char* report = std::getenv("KAL_RESTART_REPORT");
    if (!report || !QFile::exists(QString::fromLocal8Bit(report) + ".first")) return false;
    std::string input;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) input.append(buf, n);
    // Written whole under another name first, so that the report appears complete.
    const QString name = QString::fromLocal8Bit(report);
    QFile out(name + ".part");
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray("argc=") + QByteArray::number(argc) +
                  " input=" + QByteArray::number(static_cast<int>(input.size())));
        out.close();
        QFile::rename(name + ".part", name);
    }
    return true;
}

// The web engine needs a QApplication (and shared GL contexts) before any view exists.
// Defaults let the binary run by hand and during test discovery; ctest sets the same.
int main(int argc, char** argv) {
    if (ReportRestartedCopy(argc)) return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
