// The console operations seen from outside: a probe program performs the
// reads and writes a case asks for; the case compares its output bytes, its
// standard error and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "console_probe.h"
#include "harness.h"

using console::expect_report;
using console::probe;
using harness::crlf;
using harness::Feed;
using harness::Options;
using harness::Result;
using harness::Sink;

namespace {

struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string input;
    std::string out; // with "\n" for every line end written
    int status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Reads : public ::testing::TestWithParam<std::tuple<Case, Feed>> {};

TEST_P(Reads, GiveTheirValuesOrStop)
{
    const auto& [c, feed] = GetParam();
    Options options;
    options.feed = feed;
    const Result r = probe(c.words, c.input, options);
    EXPECT_EQ(r.out, crlf(c.out)) << c.name;
    if (c.status == 0) {
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    } else {
        expect_report(r, c.status);
    }
}

const std::string k300Token = std::string(299, '0') + "7";
const std::string k300Line = std::string(300, 'a');

const Case kReadCases[] = {
    // Integer tokens.
    {"blank_lines_then_number", {"i", "l"}, "\n  \n  42\n", "i=42\n", 0},
    {"rest_of_line_discarded", {"i", "l", "i"}, "12 34\n5\n", "i=12\ni=5\n", 0},
    {"tab_before_number", {"i"}, "\t-17\n", "i=-17\n", 0},
    {"plus_sign", {"i"}, "+7\n", "i=7\n", 0},
    {"minus_zero", {"i"}, "-0\n", "i=0\n", 0},
    {"leading_zeros", {"i"}, "007\n", "i=7\n", 0},
    {"dollar_hex", {"i"}, "$1F\n", "i=31\n", 0},
    {"x_hex", {"i"}, "x1F\n", "i=31\n", 0},
    {"X_hex", {"i"}, "X1F\n", "i=31\n", 0},
    {"0x_hex", {"i"}, "0x1F\n", "i=31\n", 0},
    {"0X_hex_lower_digits", {"i"}, "0X1f\n", "i=31\n", 0},
    {"binary", {"i"}, "%101\n", "i=5\n", 0},
    {"octal", {"i"}, "&17\n", "i=15\n", 0},
    {"zero", {"i"}, "0\n", "i=0\n", 0},
    {"largest", {"i"}, "9223372036854775807\n", "i=9223372036854775807\n", 0},
    {"smallest", {"i"}, "-9223372036854775808\n", "i=-9223372036854775808\n", 0},
    {"hex_all_ones_is_minus_one", {"i"}, "$FFFFFFFFFFFFFFFF\n", "i=-1\n", 0},
    {"negated_hex", {"i"}, "-$FF\n", "i=-255\n", 0},
    {"token_cut_at_255_bytes", {"i", "l", "i"}, k300Token + "\n9\n", "i=0\ni=9\n", 0},
    {"letters_after_digits", {"i"}, "12abc\n", "", 106},
    {"decimal_point", {"i"}, "1.5\n", "", 106},
    {"two_minus_signs", {"i"}, "--5\n", "", 106},
    {"plus_minus", {"i"}, "+-5\n", "", 106},
    {"lone_minus", {"i"}, "-\n", "", 106},
    {"lone_plus", {"i"}, "+\n", "", 106},
    {"lone_dollar", {"i"}, "$\n", "", 106},
    {"lone_x", {"i"}, "x\n", "", 106},
    {"lone_percent", {"i"}, "%\n", "", 106},
    {"lone_ampersand", {"i"}, "&\n", "", 106},
    {"lone_0x", {"i"}, "0x\n", "", 106},
    {"beyond_largest", {"i"}, "9223372036854775808\n", "", 106},
    {"beyond_64_bits_hex", {"i"}, "$10000000000000000\n", "", 106},
    {"digit_above_base", {"i"}, "%102\n", "", 106},
    {"stop_skips_later_statements", {"i", "i"}, "x\n5\n", "", 106},
    // End of input and 0x1A, for each kind of read.
    {"eof_integer_is_zero", {"i", "i"}, "", "i=0\ni=0\n", 0},
    {"eof_real_stops", {"f"}, "", "", 106},
    {"eof_string_is_empty", {"s", "l", "s"}, "", "s=0:\ns=0:\n", 0},
    {"blanks_then_eof_integer", {"i"}, "\n\n  ", "i=0\n", 0},
    {"blanks_then_eof_real", {"f"}, "\n\n  ", "f=0000000000000000\n", 0},
    {"ctrl_z_integer_is_zero_for_good",
     {"i", "l", "i", "s"},
     "\x1A"
     "5\n",
     "i=0\ni=0\ns=0:\n",
     0},
    {"ctrl_z_real_stops",
     {"f"},
     "\x1A"
     "5\n",
     "",
     106},
    {"ctrl_z_ends_string",
     {"s", "l", "s"},
     "ab\x1A"
     "cd\n",
     "s=2:ab\ns=0:\n",
     0},
    // Reals: the token is cut like an integer's and converted.
    {"real_token", {"f", "l", "f"}, "  3.5 junk\n-2\n", "f=400C000000000000\nf=C000000000000000\n", 0},
    {"real_rejected", {"f"}, "3.5x\n", "", 106},
    // Strings and line ends.
    {"string_keeps_blanks_and_tabs", {"s"}, " \tab \n", "s=5: \tab \n", 0},
    {"string_empty_line", {"s", "l", "s"}, "\nx\n", "s=0:\ns=1:x\n", 0},
    {"string_capacity_255",
     {"s", "l", "s"},
     k300Line + "\nnext\n",
     "s=255:" + k300Line.substr(0, 255) + "\ns=4:next\n",
     0},
    {"string_small_capacity", {"s3", "l", "s"}, "abcdef\nz\n", "s=3:abc\ns=1:z\n", 0},
    {"string_keeps_high_bytes", {"s"}, "\xE9t\xE9\x01\n", "s=4:\xE9t\xE9\x01\n", 0},
    {"line_end_lf", {"s", "l", "s"}, "ab\nc\n", "s=2:ab\ns=1:c\n", 0},
    {"line_end_cr_lf", {"s", "l", "s"}, "ab\r\nc\n", "s=2:ab\ns=1:c\n", 0},
    {"line_end_lone_cr", {"s", "l", "s"}, "ab\rc\n", "s=2:ab\ns=1:c\n", 0},
    {"cr_lf_across_refill",
     {"s", "l", "s"},
     std::string(255, 'a') + "\r\nz\n",
     "s=255:" + std::string(255, 'a') + "\ns=1:z\n",
     0},
    {"line_across_refills",
     {"s", "l", "i"},
     std::string(700, 'b') + "\n8\n",
     "s=255:" + std::string(255, 'b') + "\ni=8\n",
     0},
};

INSTANTIATE_TEST_SUITE_P(Table, Reads,
                         ::testing::Combine(::testing::ValuesIn(kReadCases), ::testing::Values(Feed::pipe, Feed::file)),
                         [](const auto& instance) {
                             return std::string(std::get<0>(instance.param).name) +
                                    (std::get<1>(instance.param) == Feed::pipe ? "_pipe" : "_file");
                         });

TEST(Writes, TextsIntegersWidthsAndLineEnds)
{
    const Result r =
        probe({"w:ab", "n:-9223372036854775808", "n:0", "u:18446744073709551615", "p:5:ab", "p:-3:ab", "p:1:abc"}, "");
    EXPECT_EQ(r.out, "ab-9223372036854775808\r\n0\r\n18446744073709551615\r\n   ab\r\nab\r\nabc\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Writes, RefusedOutputStopsWith101AndReportsOnStandardError)
{
    for (Sink sink : {Sink::full, Sink::closed_pipe}) {
        if (sink == Sink::full && !harness::full_device_unavailable().empty())
            continue; // the pipe without a reader is the refusing output there
        Options options;
        options.sink = sink;
        const Result r = probe({"w:hello", "w:never"}, "", options);
        expect_report(r, 101);
    }
}

TEST(Stop, ReportFormatAndExitStatus)
{
    expect_report(probe({"w:before", "e:217"}, ""), 217);
    EXPECT_EQ(probe({"w:before", "e:217"}, "").out, "before");
    // A negative array length stops with 201, attributed to the caller.
    expect_report(probe({"g"}, ""), 201);
}

// The frame walk follows the saved frame pointers up to the main routine and
// stops there, or after 9 frame lines.
TEST(Stop, FrameLinesOfTheReport)
{
    const auto frame_lines = [](const Result& r) {
        // Report line, the error address's line, the frame lines, an empty line.
        const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
        return static_cast<int>(lines) - 3;
    };
    // nested(0) stops; its callers: main, then the frame that calls main.
    Result r = probe({"d:0"}, "");
    expect_report(r, 250);
    EXPECT_EQ(frame_lines(r), 2) << r.err;
    r = probe({"d:3"}, "");
    EXPECT_EQ(frame_lines(r), 5) << r.err;
    r = probe({"d:50"}, "");
    expect_report(r, 250);
    EXPECT_EQ(frame_lines(r), 9) << r.err;
}

TEST(Stop, HaltWritesNoReport)
{
    const Result r = probe({"h:7"}, "");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "");
}

TEST(Stop, NormalEndHasEmptyStandardError)
{
    const Result r = probe({"i", "l"}, "5\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A fault in a module initialization, before the main routine runs, gets
// the fault report on standard output and ends with the fault's code, as a
// fault in the main routine does.
TEST(Start, FaultInModuleInitializationIsReported)
{
    const Result r = probe({"I:fault", "w:never written"}, "");
    EXPECT_EQ(r.status, 216);
    const char* probe_file = "tests/console/rtprobe.cpp";
    const std::regex report(
        "Runtime error 216 at \\$[0-9A-F]{16}\r\n" +
        harness::backtrace_line_pattern("fault_in_initialization", probe_file, "PROBE_LOAD_INT(value, NoTarget);") +
        harness::backtrace_line_pattern("initialize_program", probe_file, "fault_in_initialization();") +
        "(  \\$[0-9A-F]{16}[^\r\n]*\r\n)*\r\n");
    EXPECT_TRUE(std::regex_match(r.out, report)) << r.out;
    EXPECT_EQ(r.err, "");
}

// A main of its own (mainprobe.cpp): the arguments reach it, what it
// returns is the exit status, and what it wrote with C's streams reaches
// standard output at every end, before a report.
Result run_main(std::vector<std::string> words)
{
    Options options;
    options.args = std::move(words);
    return harness::run(harness::program("mainprobe"), "", options);
}

const std::regex kFaultReport216(R"(Runtime error 216 at \$[0-9A-F]{16}\r\n(  \$[0-9A-F]{16}[^\r\n]*\r\n)+\r\n)");

TEST(Main, TakesItsArgumentsAndReturnsTheExitStatus)
{
    Result r = run_main({"return", "5"});
    EXPECT_EQ(r.out, "argc=3 return 5 envp=yes sans endl");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "");
    r = run_main({"return", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Main, CStreamsReachTheOutputAtEveryEnd)
{
    Result r = run_main({"exit"});
    EXPECT_EQ(r.out, "argc=2 exit envp=yes sans endl");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    r = run_main({"stop"});
    EXPECT_EQ(r.out, "argc=2 stop envp=yes sans endl");
    expect_report(r, 106);

    // The fault report goes to standard output too: after the text.
    r = run_main({"fault"});
    const std::string text = "argc=2 fault envp=yes sans endl";
    EXPECT_EQ(r.out.substr(0, text.size()), text);
    EXPECT_TRUE(std::regex_match(r.out.substr(std::min(text.size(), r.out.size())), kFaultReport216)) << r.out;
    EXPECT_EQ(r.status, 216);
}

// A fault inside the C library leaves its streams alone (one may be halfway
// through a change), and still ends with its report and its code.
TEST(Main, FaultInsidePrintfIsReported)
{
    const Result r = run_main({"printf-fault"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, kFaultReport216)) << r.out;
    EXPECT_EQ(r.status, 216);
    EXPECT_EQ(r.err, "");
}

// Linked without the runtime's entry (noentry.cpp), a program would find no
// channel open and end with its output lost and no report; its first stop
// says what to link with instead.
TEST(Start, WithoutTheEntryTheFirstStopNamesTheFix)
{
    const Result r = harness::run(harness::program("noentry"), "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "consolert: this program was linked without the runtime's entry: link it with "
                     "consolert::consolert, $(pkg-config --libs consolert) or -Wl,--wrap=main,--wrap=exit\r\n");
}

} // namespace
