/*
 * Passes the command line to RunWebEngineTests and returns its result.
 */
#include "support/WebEngineTestMain.h"

int main(int argc, char** argv) { return kal::test::RunWebEngineTests(argc, argv); }
