#include <gtest/gtest.h>

#include <QApplication>

namespace kal::test {
// The X11 half of the hot-key test, run in a child of this binary under a virtual X server.
int RunHotKeysX11Child();
}  // namespace kal::test

int main(int argc, char** argv) {
    // Listing the tests at build time runs without ctest's environment, and there is no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KAL_HOTKEYS_X11_CHILD")) return kal::test::RunHotKeysX11Child();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
