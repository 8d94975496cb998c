// The wizard's tests without a sound server: none is reachable, so the system's lists are
// empty unless a test gives its own devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kal-no-sound-server", 1);
    ::setenv("PULSE_NO_SPAWN", "1", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
