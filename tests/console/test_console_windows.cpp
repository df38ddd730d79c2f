// The console operations as Windows shows them: the error numbers of
// refused reads, and exit statuses that carry the whole 16-bit code. (The
// pipe rows of the read table in test_console.cpp feed a Windows pipe: each
// read after its last byte fails with ERROR_BROKEN_PIPE, the end of the
// input.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using harness::Feed;
using harness::Options;
using harness::Result;
using harness::Sink;

namespace {

const std::string kProbe = harness::program("rtprobe");

Result probe(std::vector<std::string> words, std::string_view input, Options options = {})
{
    options.args = std::move(words);
    return harness::run(kProbe, input, options);
}

// The error report: the report line, one or more backtrace lines, an empty line.
const std::regex kReport(R"(Runtime error (\d+) at \$[0-9A-F]{16}\r\n(  \$[0-9A-F]{16}[^\r\n]*\r\n)+\r\n)");

void expect_report(const Result& r, int code)
{
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kReport)) << r.err;
    EXPECT_EQ(std::stoi(m[1]), code);
    EXPECT_EQ(r.status, code);
}

// A read that Windows refuses for another reason than a broken pipe stops
// with its error number: ReadFile on a directory's handle fails with
// ERROR_INVALID_FUNCTION (1), on a null standard input handle with
// ERROR_INVALID_HANDLE (6). (The remap table's rows are checked on the
// remapping itself: no standard input gives those errors.)
TEST(Reads, RefusedReadStopsWithTheWindowsErrorNumber)
{
    Options options;
    options.feed = Feed::directory;
    expect_report(probe({"i"}, "", options), 1);
    options.feed = Feed::closed;
    expect_report(probe({"i"}, "", options), 6);
}

// ExitProcess carries the whole code: a Windows parent sees 256, 300 and
// 65535 as they are (a Linux parent of wine would see the low 8 bits).
TEST(Stop, CodesAbove255EndAsThemselves)
{
    EXPECT_EQ(probe({"h:256"}, "").status, 256);
    EXPECT_EQ(probe({"h:300"}, "").status, 300);
    EXPECT_EQ(probe({"h:65535"}, "").status, 65535);
    const Result r = probe({"e:256"}, "");
    expect_report(r, 256);
}

} // namespace
