// The console operations as Windows shows them: the error numbers of
// refused reads, exit statuses that carry the whole 16-bit code, and the C
// runtime DLL's streams at a fault inside it. (The
// pipe rows of the read table in test_console.cpp feed a Windows pipe: each
// read after its last byte fails with ERROR_BROKEN_PIPE, the end of the
// input.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_probe.h"
#include "harness.h"

using console::expect_report;
using console::probe;
using harness::Feed;
using harness::Options;
using harness::Result;
using harness::Sink;

namespace {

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

// What main returns ends the process as it is, as Halt's code does.
TEST(Main, ReturnedCodesAbove255EndAsThemselves)
{
    Options options;
    options.args = {"return", "300"};
    EXPECT_EQ(harness::run(harness::program("mainprobe"), "", options).status, 300);
}

// A fault inside the C runtime DLL (msvcrt's printf on a string that
// cannot be read) leaves the C streams alone: the text printf held is not
// written, and the report begins the output.
TEST(Main, FaultInsidePrintfLeavesTheStreamsAlone)
{
    Options options;
    options.args = {"printf-fault"};
    const Result r = harness::run(harness::program("mainprobe"), "", options);
    EXPECT_EQ(r.out.rfind("Runtime error 216 at $", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 216);
}

} // namespace
