// How statements reach the system, counted from the outside with strace:
// one write(2) per write statement (one more per further 256 bytes) and one
// read(2) per refill of the 256-byte input buffer.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

TEST(Syscalls, OneWritePerStatementAndOneReadPerRefill)
{
    // Two short statements (1 write each), one of 300 bytes and its line end
    // (302 bytes: a full buffer of 256, then 46), one integer line (1), and
    // the string read's result line, "s=255:" and 255 bytes (2).
    // Input: a line of 600 bytes and its line end, taken by a string read and
    // readln_end: refills of 256, 256 and 89 bytes; the program then ends.
    harness::Options options;
    options.args = {"w:abc", "w:def", "W:300", "n:5", "s", "l"};
    options.feed = harness::Feed::file;
    const harness::SyscallCounts c =
        harness::count_syscalls(harness::program("rtprobe"), std::string(600, 'q') + "\n", options);
    if (!c.counted)
        GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.writes, 1 + 1 + 2 + 1 + 2);
    EXPECT_EQ(c.reads, 3);
}

} // namespace
