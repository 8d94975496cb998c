// The wizard against a sound server of the test's own, with the pattern camera as the only
// camera.
#include <stdlib.h>

#include <QApplication>

#include "support/PulseTestMain.h"

int main(int argc, char** argv) {
    ::setenv("KAL_TEST_CAMERA", "pattern", 1);
    return kal::test::RunWithPrivateSoundServer<QApplication>(argc, argv);
}
