// Runs under a limit that the dialogue or its report meets (Linux's
// resource limits): each ends with one coherent story (story.h).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/resource.h>
#include <utility>

#include "harness.h"
#include "story.h"

using harness::Result;

namespace {

const std::string kNomalo = harness::program("nomalo");
const std::string kKelbrin = harness::program("kelbrin");

constexpr unsigned long kKiB = 1024;

harness::Options limited(int resource, unsigned long value, harness::Sink sink = harness::Sink::pipe)
{
    harness::Options options;
    options.sink = sink;
    options.limits = {{resource, value}};
    return options;
}

// ---- A stack too small for the report ----

// The lookup behind a backtrace line needs more stack than the dialogue.
// From 16 KB upward, each limit at which the dialogue starts ends with the
// stop's own code and its complete report: where too little stack is left
// for the lookup, its lines show their addresses alone.
TEST(StackLimit, AStopWithLittleStackEndsWithItsOwnCodeAndReport)
{
    // A stop in the main routine and one two calls deeper.
    const std::pair<std::string, const char*> runs[] = {
        {kNomalo, "x\n"}, {kNomalo, "1\nabc\n"}, {kKelbrin, "x\n"}, {kKelbrin, "1\nBerline\nabc\n"}};
    for (const auto& [program, input] : runs) {
        const story::Reference ref = story::reference_run(program, input);
        ASSERT_EQ(ref.status, 106) << program << " " << input;
        int started = 0;
        for (unsigned long kb = 16; kb <= 64; kb += 2) {
            const Result r = harness::run(program, input, limited(RLIMIT_STACK, kb * kKiB));
            if (!story::started(r))
                continue;
            ++started;
            EXPECT_EQ(story::judge(r, ref, {}), "") << program << " with " << kb << " KB of stack";
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer's frames and interceptors take several times the
            // stack: the report may meet the limit before the lookup does.
            continue;
#endif
            EXPECT_EQ(r.status, 106) << program << " with " << kb << " KB of stack\n" << r.out << r.err;
            story::Report report;
            EXPECT_EQ(story::read_report(r.err, report), "") << program << " with " << kb << " KB";
            EXPECT_TRUE(report.complete) << program << " with " << kb << " KB of stack\n" << r.err;
        }
        EXPECT_GT(started, 0) << program;
    }
}

// A report with its addresses, which move from run to run, left out.
std::string without_addresses(const std::string& report)
{
    return std::regex_replace(report, std::regex("\\$[0-9A-F]{16}"), "$");
}

// A stop 60 calls deep in a lazily bound program, at 16 to 20 KB of stack:
// the lookups run on the reports' own stack, so every run that starts ends
// with 106 and a report whose lines all name their routine, as with no
// limit. Many runs, since where the stack begins varies from run to run.
TEST(StackLimit, ADeepStopOnASmallStackNamesItsRoutines)
{
    const std::string deepstop = harness::program("deepstop");
    const char* const input = "60\nx\n";
    const story::Reference ref = story::reference_run(deepstop, input);
    ASSERT_EQ(ref.status, 106) << ref.err;
    int started = 0;
    for (unsigned long kb = 16; kb <= 20; kb += 2) {
        for (int run = 0; run < 30; ++run) {
            const Result r = harness::run(deepstop, input, limited(RLIMIT_STACK, kb * kKiB));
            if (!story::started(r))
                continue; // the program's own start took the stack
            ++started;
#if defined(__SANITIZE_ADDRESS__)
            EXPECT_EQ(story::judge(r, ref, {}), "") << kb << " KB";
            continue; // the sanitizer's frames take the dialogue's stack several times over
#endif
            ASSERT_EQ(r.status, 106) << kb << " KB, run " << run << "\n" << r.out << r.err;
            ASSERT_EQ(without_addresses(r.err), without_addresses(ref.err)) << kb << " KB, run " << run;
        }
    }
    EXPECT_GT(started, 45);
}

// ---- A data limit that the report meets ----

// At these limits the program starts, its array cannot be had, and the
// report's line-information lookup finds little memory left; the run still
// ends with the stop's code and its report, never with an abort.
TEST(DataLimit, AStopUnderADataLimitEndsWithItsCodeAndReport)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer maps its shadow memory first, far beyond these limits";
#endif
    // An array of 8 MB and of 272 MB (whose input then stops with 106 when
    // there is room for it), and a stop before any array.
    const std::pair<std::string, const char*> runs[] = {
        {kNomalo, "1000000\n"}, {kKelbrin, "1000000\nBerline\nabc\n"}, {kNomalo, "x\n"}, {kKelbrin, "x\n"}};
    for (const auto& [program, input] : runs) {
        const story::Reference ref = story::reference_run(program, input);
        ASSERT_EQ(ref.status, 106) << program << " " << input;
        int started = 0;
        for (unsigned long kb : {1350ul, 1366ul, 1382ul, 1398ul, 1450ul}) {
            const Result r = harness::run(program, input, limited(RLIMIT_DATA, kb * kKiB));
            if (!story::started(r))
                continue;
            ++started;
            EXPECT_EQ(story::judge(r, ref, {203}), "") << program << " at " << kb << " KB";
            EXPECT_NE(r.err, "") << program << " at " << kb << " KB";
        }
        EXPECT_GT(started, 0) << program;
    }
}

// ---- An address-space limit that the lookup meets ----

// Short of memory, a lookup gives a line whole or its address alone: never a
// source line that has lost its routine (which, in the programs, every
// line of their own code has).
TEST(AddressSpaceLimit, EachLineIsWholeOrItsAddressAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer maps its shadow memory first, far beyond these limits";
#endif
    int whole = 0;
    int address_only = 0;
    for (unsigned long kb = 2600; kb <= 4000; kb += 20) {
        const Result r = harness::run(kNomalo, "1\nx\n", limited(RLIMIT_AS, kb * kKiB));
        if (r.status != 106)
            continue;
        size_t at = r.err.find("\r\n");
        while (at != std::string::npos && at + 2 < r.err.size()) {
            const size_t end = r.err.find("\r\n", at + 2);
            const std::string line = r.err.substr(at + 2, end - at - 2);
            at = end;
            if (line.empty())
                continue;
            // "  $" and 16 digits, then the routine's piece when any.
            ASSERT_GE(line.size(), 19u) << line;
            EXPECT_NE(line.compare(19, 6, " line "), 0) << kb << " KB: " << line;
            if (line.find(" of ") != std::string::npos)
                ++whole;
            else
                ++address_only;
        }
    }
    // The range holds limits of both kinds.
    EXPECT_GT(whole, 0);
    EXPECT_GT(address_only, 0);
}

// ---- A file-size limit on the output ----

// A write past the limit is refused like any other: at every limit the
// output stops there and the run ends with 101 and its report.
TEST(FileSizeLimit, ARefusedWriteEndsWith101AndItsReport)
{
    const char* input = "2\n1\n2\n\n";
    harness::Options to_file;
    to_file.sink = harness::Sink::file;
    const story::Reference ref = story::reference_run(kNomalo, input, to_file);
    ASSERT_EQ(ref.status, 0);
    for (unsigned long size = 0; size <= ref.out.size(); ++size) {
        const Result r = harness::run(kNomalo, input, limited(RLIMIT_FSIZE, size, harness::Sink::file));
        EXPECT_EQ(story::judge_output_limited(r, ref), "") << size << " bytes";
        EXPECT_EQ(r.status, size < ref.out.size() ? 101 : 0) << size << " bytes";
        EXPECT_EQ(r.out.size(), size) << size << " bytes";
    }
}

} // namespace
