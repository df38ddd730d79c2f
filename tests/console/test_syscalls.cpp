// How statements reach the system, counted from the outside with strace:
// one write(2) per write statement (one more per further 256 bytes) and one
// read(2) per refill of the 256-byte input buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "harness.h"

namespace {

struct Counts {
    int writes = 0; // write(2) calls on standard output
    int reads = 0;  // read(2) calls on standard input
};

Counts count_calls(std::vector<std::string> words, std::string_view input)
{
    char path[] = "/tmp/strace-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    harness::Options options;
    options.prefix = {"strace", "-qq", "-e", "trace=read,write", "-o", path};
    options.args = std::move(words);
    const harness::Result r = harness::run(harness::program("rtprobe"), input, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream log(path);
    std::stringstream text;
    text << log.rdbuf();
    unlink(path);
    Counts c;
    const std::string all = text.str();
    const std::regex write_call(R"(^write\(1,)", std::regex::multiline);
    const std::regex read_call(R"(^read\(0,)", std::regex::multiline);
    c.writes = static_cast<int>(std::distance(std::sregex_iterator(all.begin(), all.end(), write_call), {}));
    c.reads = static_cast<int>(std::distance(std::sregex_iterator(all.begin(), all.end(), read_call), {}));
    return c;
}

bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

TEST(Syscalls, OneWritePerStatementAndOneReadPerRefill)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    // Two short statements (1 write each), one of 300 bytes and its line end
    // (302 bytes: a full buffer of 256, then 46), one integer line (1).
    // Input: a line of 600 bytes and its line end, taken by a string read and
    // readln_end: refills of 256, 256 and 89 bytes; the program then ends.
    const Counts c = count_calls({"w:abc", "w:def", "W:300", "n:5", "s", "l"}, std::string(600, 'q') + "\n");
    // The string read's result line, "s=255:" and 255 bytes, needs two.
    EXPECT_EQ(c.writes, 1 + 1 + 2 + 1 + 2);
    EXPECT_EQ(c.reads, 3);
}

} // namespace
