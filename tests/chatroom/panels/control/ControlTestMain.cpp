// The music player plays through a sound server of the tests' own: the private daemon starts
// before anything touches Qt Multimedia, which finds its server once per process. A daemon
// that cannot start fails the run; it never skips it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/PulseDaemon.h"

namespace {

bool ListingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (ListingOnly(argc, argv)) return RUN_ALL_TESTS();
    std::string error;
    const auto daemon = kal::test::PulseDaemon::Start(&error);
    if (!daemon) {
        std::fprintf(stderr, "The private sound server did not start: %s\n", error.c_str());
        return 1;
    }
    // Listing the tests at build time runs without ctest's environment, and there is no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
