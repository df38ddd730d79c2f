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

// One WriteFile per write statement: the output is a pipe in message mode,
// where each WriteFile arrives as one message. nomalo's dialogue of four
// values: the size prompt, one prompt per value, per listing its three
// frame lines, two statements per element (label, value) and its last
// line, then "Mediane = " and the median.
TEST(Nomalo, OneWriteFilePerStatement)
{
    harness::Options options;
    options.sink = harness::Sink::messages;
    const harness::Result r = harness::run(harness::program("nomalo"), "4\n3.5\n-4.75\n10\n1.25\n\n", options);
    EXPECT_EQ(r.status, 0);
    const int n = 4;
    ASSERT_EQ(r.writes.size(), static_cast<size_t>(1 + n + 2 * (3 + 2 * n + 1) + 2));
    EXPECT_EQ(r.writes[0], "Taille du tableau = ");
    EXPECT_EQ(r.writes[1], "case 0 = ");
    EXPECT_EQ(r.writes[5], "********************\r\n");
    EXPECT_EQ(r.writes[8], "case 0 = ");
    EXPECT_EQ(r.writes[9], " 3.5000000000000000E+000\r\n");
    EXPECT_EQ(r.writes[r.writes.size() - 2], "Mediane = ");
    EXPECT_EQ(r.writes.back(), " 2.3750000000000000E+000\r\n");
}

// A statement longer than the 256-byte buffer: one WriteFile per full
// buffer, then the rest at the statement's end.
TEST(Statements, LongStatementWritesEachFullBuffer)
{
    harness::Options options;
    options.sink = harness::Sink::messages;
    options.args = {"w:abc", "W:300", "n:5"};
    const harness::Result r = harness::run(harness::program("rtprobe"), "", options);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.writes.size(), 4u);
    EXPECT_EQ(r.writes[0], "abc");
    EXPECT_EQ(r.writes[1], std::string(256, 'x'));
    EXPECT_EQ(r.writes[2], std::string(44, 'x') + "\r\n");
    EXPECT_EQ(r.writes[3], "5\r\n");
}

} // namespace
