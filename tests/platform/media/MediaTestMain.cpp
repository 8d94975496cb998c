// The media tests run against a sound server of their own: the private daemon starts before
// anything touches Qt Multimedia, which finds its server once per process. In every run, CI
// included, a daemon that cannot start fails the tests; it never skips them.
#include <gtest/gtest.h>

#include <QGuiApplication>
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
