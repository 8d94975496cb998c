#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <utility>

namespace kal::test {

// The scripted account the windows log in as.
inline constexpr std::uint32_t kScriptedAccountId = 10000;

// The one QApplication of the forms tests, made on first use on the test thread (so listing
// the tests needs no display) and kept to the end of the run. A test file with a main of its
// own that makes the application first is reused here.
inline QApplication& FormsApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    // What CTest is meant to set; also here, so that a run by hand or a lost setting still
    // gets a headless platform and a web engine that starts as root without a GPU.
    const std::pair<const char*, const char*> defaults[] = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"},
    };
    for (const auto& [name, value] : defaults) {
        if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "messenger_forms_tests";
    static char* argv[] = {name, nullptr};
    return *new QApplication(argc, argv);  // lives to the end of the process
}

}  // namespace kal::test
