// nomalo's faults seen from outside, on every platform: the fault report on
// standard output after the dialogue so far, its code as exit status, the
// routine of the fault address.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fault_report.h"
#include "harness.h"

namespace {

const std::string kNomalo = harness::program("nomalo");

struct NomaloFault {
    const char* name;
    const char* input;
    int code;
    const char* before_report; // how standard output ends before the report
    const char* routine;       // the routine of the fault address
};

void PrintTo(const NomaloFault& c, std::ostream* os) { *os << c.name; }

class NomaloFaults : public ::testing::TestWithParam<NomaloFault> {};

bool ends_with(const std::string& s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The line of the fault address names the routine that faulted; at most 16
// frame lines follow.
TEST_P(NomaloFaults, ReportOnStandardOutput)
{
    const NomaloFault& c = GetParam();
    const harness::Result result = harness::run(kNomalo, c.input);
    const faults::Report r = faults::parse_report(result.out);
    ASSERT_TRUE(r.found) << result.out;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(result.status, c.code);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ends_with(r.before, c.before_report)) << r.before;
    EXPECT_EQ(r.after, "");
    EXPECT_LE(r.frames.size(), 16u);
    static const std::regex kRoutine(R"(  \$[0-9A-F]{16}  ([^,\r]+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.fault_line, m, kRoutine)) << r.fault_line;
    EXPECT_EQ(m[1], c.routine) << r.fault_line;
    // The main routine called the one that faulted.
    ASSERT_FALSE(r.frame_lines.empty()) << result.out;
    EXPECT_TRUE(std::regex_search(r.frame_lines[0], std::regex("  main,  line [0-9]+ of nomalo/nomalo.cpp\r\n$")))
        << r.frame_lines[0];
}

const NomaloFault kNomaloFaults[] = {
    // The first listing is complete; the sort's ordered comparison meets the NaN.
    {"nan_in_sort", "2\n5\nnan\n\n", 207, "case 1 =                      Nan\r\n********************\r\n",
     "Tri_Bulles"},
    {"median_overflows", "2\n1E308\n1E308\n\n", 205, "Mediane = ", "Mediane"},
    {"infinities_cancel", "2\n+Inf\n-Inf\n\n", 207, "Mediane = ", "Mediane"},
};

INSTANTIATE_TEST_SUITE_P(Table, NomaloFaults, ::testing::ValuesIn(kNomaloFaults),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
