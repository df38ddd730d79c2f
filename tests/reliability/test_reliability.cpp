// Runs that end while a report is written: each ends with one coherent
// story (story.h).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness.h"
#include "story.h"

using harness::Result;

namespace {

const std::string kProbe = harness::program("reportprobe");

std::string report_line_pattern(int code)
{
    return "Runtime error " + std::to_string(code) + " at \\$[0-9A-F]{16}\r\n";
}
std::string plain_line_pattern() { return "  \\$[0-9A-F]{16}\r\n"; }

// ---- Something interrupts a report ----

struct Interruption {
    const char* word;
    std::string out; // patterns
    std::string err;
    int status;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.word; }

class InterruptedReport : public ::testing::TestWithParam<Interruption> {};

// The stop's report is cut after its first line, the one complete line
// written before the hook ran. A fault then gives its own complete report
// with plain lines (the lookup it interrupted is not entered again) and its
// code; Halt its status; a stop its own report after the cut one; an
// exception that escapes the hook the stop's code. Nothing writes a second
// report of the first stop.
TEST_P(InterruptedReport, EndsWithOneCoherentStory)
{
    const Interruption& c = GetParam();
    harness::Options options;
    options.args = {c.word};
    const Result r = harness::run(kProbe, "", options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
}

const std::string kFaultReport = report_line_pattern(216) + "(" + plain_line_pattern() + ")+\r\n";

INSTANTIATE_TEST_SUITE_P(Hook, InterruptedReport,
                         ::testing::Values(Interruption{"fault-once", kFaultReport, report_line_pattern(106), 216},
                                           Interruption{"fault-always", kFaultReport, report_line_pattern(106), 216},
                                           Interruption{"halt", "", report_line_pattern(106), 42},
                                           Interruption{"stop-once", "",
                                                        report_line_pattern(106) + report_line_pattern(3) + "(" +
                                                            plain_line_pattern() + ")+\r\n",
                                                        3},
                                           Interruption{"throw-once", "", report_line_pattern(106), 106},
                                           Interruption{"fault-then-throw-once", report_line_pattern(216), "", 216}),
                         [](const auto& info) {
                             std::string name = info.param.word;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
