// nomalo seen from outside: the dialogue's bytes, the stops and their codes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness.h"

using harness::crlf;
using harness::Result;

namespace {

const std::string kNomalo = harness::program("nomalo");

Result nomalo(std::string_view input, harness::Options options = {}) { return harness::run(kNomalo, input, options); }

// The framed listing of the given element texts (default real form).
std::string listing(std::initializer_list<const char*> values)
{
    std::string s = "********************\nAffichage du tableau\n********************\n";
    int i = 0;
    for (const char* v : values)
        s += "case " + std::to_string(i++) + " = " + v + "\n";
    return s + "********************\n";
}

std::string prompts(int n)
{
    std::string s = "Taille du tableau = ";
    for (int i = 0; i < n; ++i)
        s += "case " + std::to_string(i) + " = ";
    return s;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(Nomalo, FourValuesByteForByte)
{
    const Result r = nomalo("4\n3.5\n-4.75\n10\n1.25\n\n");
    const std::string expected = prompts(4) + crlf(listing({" 3.5000000000000000E+000", "-4.7500000000000000E+000",
                                                            " 1.0000000000000000E+001", " 1.2500000000000000E+000"}) +
                                                   listing({"-4.7500000000000000E+000", " 1.2500000000000000E+000",
                                                            " 3.5000000000000000E+000", " 1.0000000000000000E+001"}) +
                                                   "Mediane =  2.3750000000000000E+000\n");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

struct Scenario {
    const char* name;
    std::string input;
    std::string out;
    int status;
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class Dialogue : public ::testing::TestWithParam<Scenario> {};

TEST_P(Dialogue, EndsAsExpected)
{
    const Scenario& c = GetParam();
    const Result r = nomalo(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0)
        EXPECT_EQ(r.err, "");
    else
        EXPECT_TRUE(starts_with(r.err, "Runtime error " + std::to_string(c.status) + " at $")) << r.err;
}

const std::string kNan = "                     Nan";
const std::string kPlusInf = "                    +Inf";

const Scenario kRuns[] = {
    // The median of an empty array is a range error, once "Mediane = " is out.
    {"empty_array", "0\n\n", prompts(0) + crlf(listing({}) + listing({})) + "Mediane = ", 201},
    {"nan_alone_is_its_own_median", "1\nnan\n\n",
     prompts(1) + crlf(listing({kNan.c_str()}) + listing({kNan.c_str()}) + "Mediane = " + kNan + "\n"), 0},
    {"size_keeps_low_32_bits", "4294967297\n2\n\n",
     prompts(1) + crlf(listing({" 2.0000000000000000E+000"}) + listing({" 2.0000000000000000E+000"}) +
                       "Mediane =  2.0000000000000000E+000\n"),
     0},
    {"negative_size", "-1\n", prompts(0), 201},
    {"size_2_pow_31_is_negative", "2147483648\n", prompts(0), 201},
    {"zero_and_minus_zero_keep_their_order", "2\n0\n-0\n\n",
     prompts(2) + crlf(listing({" 0.0000000000000000E+000", "-0.0000000000000000E+000"}) +
                       listing({" 0.0000000000000000E+000", "-0.0000000000000000E+000"}) +
                       "Mediane =  0.0000000000000000E+000\n"),
     0},
    {"infinity_sorts_last_and_is_the_median", "2\ninf\n1\n\n",
     prompts(2) + crlf(listing({kPlusInf.c_str(), " 1.0000000000000000E+000"}) +
                       listing({" 1.0000000000000000E+000", kPlusInf.c_str()}) + "Mediane = " + kPlusInf + "\n"),
     0},
    {"two_values_exchanged", "2\n2\n1\n\n",
     prompts(2) + crlf(listing({" 2.0000000000000000E+000", " 1.0000000000000000E+000"}) +
                       listing({" 1.0000000000000000E+000", " 2.0000000000000000E+000"}) +
                       "Mediane =  1.5000000000000000E+000\n"),
     0},
    {"trailing_text_discarded_and_blank_lines_skipped", "1\n\n  \n3.5 and more\n\n",
     prompts(1) + crlf(listing({" 3.5000000000000000E+000"}) + listing({" 3.5000000000000000E+000"}) +
                       "Mediane =  3.5000000000000000E+000\n"),
     0},
    {"value_glued_to_letters", "2\n3.5abc\n", prompts(1), 106},
    {"size_not_a_number", "deux\n", prompts(0), 106},
    // Answer files with a byte-order mark, or in UTF-16 (what Windows
    // PowerShell 5.1's > writes): their first number is not one.
    {"answers_after_a_utf8_byte_order_mark",
     "\xEF\xBB\xBF"
     "1\n3.5\n\n",
     prompts(0), 106},
    {"answers_in_utf16",
     std::string("\xFF\xFE"
                 "1\0\r\0\n\0"
                 "3\0\r\0\n\0",
                 14),
     prompts(0), 106},
    // Input ending early: after a line end, the next value read stops.
    {"input_ends_after_line_end", "2\n1\n", prompts(2), 106},
    {"input_ends_without_size_line_end", "2", prompts(1), 106},
    // Blank lines and then the end: the first missing value is 0.0, the next stops.
    {"blank_lines_then_end_gives_one_zero", "2\n1\n\n\n",
     prompts(2) + crlf(listing({" 1.0000000000000000E+000", " 0.0000000000000000E+000"}) +
                       listing({" 0.0000000000000000E+000", " 1.0000000000000000E+000"}) +
                       "Mediane =  5.0000000000000000E-001\n"),
     0},
    {"blank_lines_then_end_then_another_value", "3\n1\n\n\n", prompts(3), 106},
    // No input at all: the size reads as 0.
    {"no_input_at_all", "", prompts(0) + crlf(listing({}) + listing({})) + "Mediane = ", 201},
};

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, ::testing::ValuesIn(kRuns),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Nomalo, SizeTooLargeToAllocateStopsWith203BeforeAnyPrompt)
{
    if (const std::string why = harness::allocation_limit_unavailable(); !why.empty())
        GTEST_SKIP() << why << "; the kelbrin test of an array beyond any memory stands for it";
    const harness::Options options = harness::allocation_limit(1ul << 30);
    const Result r = nomalo("200000000\n", options); // 1.6 GB of reals
    EXPECT_EQ(r.out, prompts(0));
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(starts_with(harness::without_allocation_warnings(r.err), "Runtime error 203 at $")) << r.err;
}

// A reader of the output that goes away after the first prompt: the next
// write is refused, and the report of 101 goes to standard error.
TEST(Nomalo, ReaderThatGoesAwayStopsWith101)
{
    harness::Options options;
    options.reader_leaves_after = prompts(0).size();
    const Result r = nomalo("2\n1\n2\n\n", options);
    EXPECT_EQ(r.out, prompts(0));
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(starts_with(r.err, "Runtime error 101 at $")) << r.err;
}

// The error report names the routine of the failed statement with the line
// of that statement, then each caller with the line of its call, then the
// frame that calls the main routine, by its address alone.
TEST(Nomalo, ReportNamesRoutinesLinesAndFiles)
{
    const auto line = harness::backtrace_line_pattern;
    const std::string address_only = "  \\$[0-9A-F]{16}\r\n";

    Result r = nomalo("3\nabc\n");
    EXPECT_EQ(r.status, 106);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Runtime error 106 at \\$[0-9A-F]{16}\r\n" +
                                                   line("Saisie", "nomalo/utableau.cpp", "readln(get_input(), T[I]);") +
                                                   line("main", "nomalo/nomalo.cpp", "utableau::Saisie(T);") +
                                                   address_only + "\r\n")))
        << r.err;

    r = nomalo("0\n\n");
    EXPECT_EQ(r.status, 201);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("Runtime error 201 at \\$[0-9A-F]{16}\r\n" +
                          line("Mediane", "nomalo/utableau.cpp", "rtl::range_check(middle - 1, n);") +
                          line("main", "nomalo/nomalo.cpp", "utableau::Mediane(T)") + address_only + "\r\n")))
        << r.err;
}

// Without its debug information, or with a damaged copy of it, the program
// still stops with the right code; the report's lines show addresses alone.
// The two copies are made by the build (tests/programs/CMakeLists.txt).
TEST(Nomalo, ReportWithoutUsableDebugInformation)
{
    const std::regex address_only_report("Runtime error 106 at \\$[0-9A-F]{16}\r\n(  \\$[0-9A-F]{16}\r\n){3}\r\n");
    for (const char* copy : {"nomalo-stripped", "nomalo-damaged"}) {
        const std::string program = harness::build_program("tests/programs/debugless", copy);
        const Result r = harness::run(program, "2\nabc\n");
        EXPECT_EQ(r.status, 106) << program;
        EXPECT_EQ(r.out, prompts(1)) << program;
        EXPECT_TRUE(std::regex_match(r.err, address_only_report)) << program << "\n" << r.err;
    }
}

} // namespace
