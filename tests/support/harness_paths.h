// Where the harness finds the programs, the build tree's files and the
// sources: fixed by the build (CONSOLE_BIN_DIR and the others, given on the
// compiler's command line), or, in the test kit, under the folder of the
// running program, which mirrors the build tree: bin/, tests/..., and the
// sources the tests read line numbers from in src/.
#pragma once

#include "harness.h"

#ifdef CONSOLE_KIT_PATHS
#define CONSOLE_BIN_DIR (harness::kit_folder() + "/bin")
#define CONSOLE_BUILD_DIR harness::kit_folder()
#define CONSOLE_SOURCE_DIR (harness::kit_folder() + "/src")
#endif
