#pragma once
// The main of a test binary that plays or records: a private sound server starts before anything
// touches Qt Multimedia, which finds its server once per process. In every run, CI included, a
// daemon that cannot start fails the tests; it never skips them.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/PulseDaemon.h"

namespace kal::test {

// App: QGuiApplication, or QApplication where the tests make widgets.
template <class App>
int RunWithPrivateSoundServer(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time needs no server.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
    std::string error;
    const auto daemon = PulseDaemon::Start(&error);
    if (!daemon) {
        std::fprintf(stderr, "The private sound server did not start: %s\n", error.c_str());
        return 1;
    }
    // Without ctest's environment there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace kal::test
