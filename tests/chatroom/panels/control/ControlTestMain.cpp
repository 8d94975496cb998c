// The music player plays through a sound server of the tests' own.
#include <QApplication>

#include "support/PulseTestMain.h"

int main(int argc, char** argv) {
    return kal::test::RunWithPrivateSoundServer<QApplication>(argc, argv);
}
