// The media tests run against a sound server of their own.
#include <QGuiApplication>

#include "support/PulseTestMain.h"

int main(int argc, char** argv) {
    return kal::test::RunWithPrivateSoundServer<QGuiApplication>(argc, argv);
}
