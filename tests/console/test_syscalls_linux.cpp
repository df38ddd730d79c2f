// How statements reach the system, counted from the outside with strace:
// one write(2) per write statement (one more per further 256 bytes) and one
// read(2) per refill of the 256-byte input buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// The calls of a strace log on standard input and output: those that
// transferred bytes (or found the end of input), and those that found the
// handle not ready.
struct Transfers {
    int reads = 0;
    int writes = 0;
    int reads_not_ready = 0;
    int writes_not_ready = 0;
};

Transfers transfers_in(const std::string& log_path)
{
    Transfers t;
    std::ifstream log(log_path);
    for (std::string line; std::getline(log, line);) {
        const bool not_ready = line.find("= -1 EAGAIN") != std::string::npos;
        if (line.rfind("read(0,", 0) == 0)
            ++(not_ready ? t.reads_not_ready : t.reads);
        else if (line.rfind("write(1,", 0) == 0)
            ++(not_ready ? t.writes_not_ready : t.writes);
    }
    return t;
}

// On handles that a parent left non-blocking, a read that finds no data and
// a write that finds the pipe full wait for the handle; the transfers are
// those of the same dialogue on blocking handles, each wait costing the one
// call that found the handle not ready.
TEST(Syscalls, NonBlockingHandlesTransferAsBlockingOnes)
{
    const std::vector<std::string> words = {"W:100000", "w:? ", "i", "l", "W:100000", "s", "l"};
    const std::string input = "12\nab\n";
    harness::Options plain_options;
    plain_options.args = words;
    const harness::SyscallCounts plain = harness::count_syscalls(harness::program("rtprobe"), input, plain_options);
    if (!plain.counted)
        GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;

    char path[] = "/tmp/nonblocking-strace-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    harness::Options options;
    options.args = {"pipes", "strace",           "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0",
                    "-e",    "trace=read,write", "-o",  path, harness::program("rtprobe")};
    options.args.insert(options.args.end(), words.begin(), words.end());
    const harness::Result r = harness::run(harness::program("nonblocking"), input, options);
    const Transfers t = transfers_in(path);
    unlink(path);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == plain.result.out) << r.out.size() << " bytes of " << plain.result.out.size();
    EXPECT_EQ(t.writes, plain.writes);
    EXPECT_EQ(t.reads, plain.reads);
    // The parent held both handles back long enough to be waited for.
    EXPECT_GE(t.writes_not_ready, 1);
    EXPECT_GE(t.reads_not_ready, 1);
}

} // namespace
