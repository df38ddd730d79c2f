// What the Windows build shows of the programs besides the shared black-box
// tests.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// An array that no machine can hold: 2147483647 cars of 264 bytes, beyond
// any commit limit of Windows. (Under wine the commit comes from the build
// machine's kernel, which refuses it while it does not overcommit without
// bounds.) The allocation is refused, the stop is 203 before any entry.
TEST(Kelbrin, SizeBeyondAnyMemoryStopsWith203)
{
    const harness::Result r = harness::run(harness::program("kelbrin"), "2147483647\n");
    EXPECT_EQ(r.out, "Taille du tableau = ");
    EXPECT_EQ(r.status, 203);
    EXPECT_EQ(r.err.rfind("Runtime error 203 at $", 0), 0u) << r.err;
}

} // namespace
