// The default fault handler seen from outside: the fault probe and nomalo
// fault; each case checks the fault report on standard output (its code, the
// faulting instruction's address, the callers' return addresses), the exit
// status and the floating-point settings the program ends with. The
// addresses are matched with the probe's symbols through nm, independently
// of the runtime's own line information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using harness::Result;

namespace {

const std::string kProbe = harness::program("faultprobe");
const std::string kNomalo = harness::program("nomalo");

// The sanitizer builds run every case as well: AddressSanitizer installs
// handlers for SIGSEGV, SIGBUS and SIGFPE at start-up, but lets a program put
// its own in their place, and the runtime does so before the main routine.

struct Report {
    bool found = false;
    std::string before; // standard output before the report
    int code = -1;
    uint64_t address = 0;
    std::string fault_line;               // the backtrace line of the fault address
    std::vector<std::string> frame_lines; // the lines after it, up to the empty line
    std::vector<uint64_t> frames;
    std::string after; // standard output after the empty line
};

uint64_t hex(const std::string& digits) { return std::stoull(digits, nullptr, 16); }

Report parse_report(const std::string& out)
{
    Report r;
    static const std::regex kHead(R"(Runtime error (\d+) at \$([0-9A-F]{16})\r\n)");
    std::smatch m;
    if (!std::regex_search(out, m, kHead))
        return r;
    r.before = m.prefix();
    r.code = std::stoi(m[1]);
    r.address = hex(m[2]);
    std::string rest = m.suffix();
    static const std::regex kLine(R"(  \$([0-9A-F]{16})[^\r\n]*\r\n)");
    bool first = true;
    while (std::regex_search(rest, m, kLine, std::regex_constants::match_continuous)) {
        if (first)
            r.fault_line = m[0];
        else {
            r.frame_lines.push_back(m[0]);
            r.frames.push_back(hex(m[1]));
        }
        first = false;
        rest = m.suffix();
    }
    if (first || rest.compare(0, 2, "\r\n") != 0)
        return r;
    r.after = rest.substr(2);
    r.found = true;
    return r;
}

// The text symbols of an executable, by address, from nm.
struct Symbols {
    std::vector<std::pair<uint64_t, std::string>> by_address;

    explicit Symbols(const std::string& path)
    {
        const std::string command = "nm -C -n --defined-only '" + path + "'";
        FILE* p = popen(command.c_str(), "r");
        char line[4096];
        while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
            char* end = nullptr;
            const uint64_t address = std::strtoull(line, &end, 16);
            if (end == line || end[0] != ' ' || std::string("tTwW").find(end[1]) == std::string::npos)
                continue;
            std::string name(end + 3);
            name.erase(name.find_last_not_of('\n') + 1);
            by_address.emplace_back(address, name);
        }
        if (p != nullptr)
            pclose(p);
    }

    uint64_t address_of(const std::string& name) const
    {
        for (const auto& [address, n] : by_address) {
            if (n == name)
                return address;
        }
        return 0;
    }

    // The routine that holds `address` (a link-time address).
    std::string routine_at(uint64_t address) const
    {
        auto it = std::upper_bound(by_address.begin(), by_address.end(), address,
                                   [](uint64_t a, const auto& entry) { return a < entry.first; });
        return it == by_address.begin() ? std::string() : std::prev(it)->second;
    }
};

const Symbols& probe_symbols()
{
    static const Symbols symbols(kProbe);
    return symbols;
}

// The probe's own lines: "<label> $<16 digits>".
bool probe_value(const std::string& out, const std::string& label, uint64_t& value)
{
    const std::regex line(label + R"( \$([0-9A-F]{16})\r\n)");
    std::smatch m;
    if (!std::regex_search(out, m, line))
        return false;
    value = hex(m[1]);
    return true;
}

struct ProbeRun {
    Result result;
    Report report;
    uint64_t bias = 0; // run-time address minus link-time address

    // The routine of a return address (the call lies just before it).
    std::string caller(uint64_t return_address) const { return probe_symbols().routine_at(return_address - bias - 1); }
};

ProbeRun probe(const std::string& name)
{
    harness::Options options;
    options.args = {name};
    ProbeRun run;
    run.result = harness::run(kProbe, "", options);
    run.report = parse_report(run.result.out);
    uint64_t anchor = 0;
    if (probe_value(run.result.out, "anchor", anchor))
        run.bias = anchor - probe_symbols().address_of("probe_null_load");
    return run;
}

// Whether a demangled symbol is the routine `name`, whatever its parameters.
bool names_routine(const std::string& symbol, const std::string& name)
{
    return symbol.compare(0, name.size(), name) == 0 && symbol.size() > name.size() && symbol[name.size()] == '(';
}

struct FaultCase {
    const char* name;
    int code;
    const char* caller;   // the routine of the first return address, when checked
    const char* settings; // the settings at the end
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Fault : public ::testing::TestWithParam<FaultCase> {};

// The report of each row: the code, the exit status, the address of the
// faulting instruction (where the probe knows it), the first return address
// in the routine that called the faulting one, nothing after the report but
// the settings line of the finalization, nothing on standard error.
TEST_P(Fault, ReportAndStatus)
{
    const FaultCase& c = GetParam();
    const ProbeRun run = probe(c.name);
    const Report& r = run.report;
    ASSERT_TRUE(r.found) << run.result.out;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(run.result.status, c.code);
    EXPECT_EQ(run.result.err, "");
    uint64_t expected = 0;
    if (probe_value(run.result.out, "expect", expected)) {
        EXPECT_EQ(r.address, expected) << run.result.out;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(r.address));
    EXPECT_EQ(r.fault_line.substr(0, 19), std::string("  $") + digits);
    EXPECT_LE(r.frames.size(), 16u);
    if (c.caller != nullptr) {
        ASSERT_FALSE(r.frames.empty()) << run.result.out;
        EXPECT_TRUE(names_routine(run.caller(r.frames[0]), c.caller)) << run.result.out;
    }
    EXPECT_EQ(r.after, std::string("fpu $") + c.settings + " $1332\r\n");
}

const FaultCase kFaults[] = {
    {"real_div0", 208, nullptr, "1900"},
    {"real_overflow", 205, nullptr, "1900"},
    {"real_invalid", 207, nullptr, "1900"},
    // The kernel's kind decides, not the flag of an earlier masked event.
    {"denormal_then_div0", 208, nullptr, "1900"},
    // A floating-point row resets the settings and clears the flags ...
    {"inexact_then_div0", 208, nullptr, "1900"},
    // ... an access violation keeps them, flags included.
    {"inexact_then_null", 216, "(anonymous namespace)::case_null_load", "1920"},
    {"int_div0", 200, "(anonymous namespace)::run_case", "1900"},
    // The kernel reports a quotient that does not fit as a division by zero;
    // the divisor tells it apart.
    {"int_overflow", 215, nullptr, "1900"},
    {"int_overflow_mem", 215, nullptr, "1900"},
    {"int_div0_sib", 200, nullptr, "1900"},
    {"div_ah_overflow", 215, nullptr, "1900"},
    // Leaf routines faulting on their first instruction, with and without
    // an unwind record, and a call through a null routine pointer.
    {"null_load", 216, "(anonymous namespace)::case_null_load", "1900"},
    {"null_nocfi", 216, "(anonymous namespace)::case_null_load_nocfi", "1900"},
    {"call_null", 216, "(anonymous namespace)::case_call_null", "1900"},
    // A general-protection fault that is not a privileged instruction.
    {"noncanonical", 216, nullptr, "1900"},
    {"ud2", 216, nullptr, "1900"},
    {"hlt", 218, nullptr, "1900"},
    {"int3", 255, nullptr, "1900"},
    // The unwinder faults on the lost stack: the report still comes.
    {"bad_stack", 216, nullptr, "1900"},
    // A signal sent, not a fault of the processor.
    {"raise_segv", 255, nullptr, "1900"},
    // A fault in the main routine: the return address into the frame that
    // calls it with the frame register cleared is skipped.
    {"main_null", 216, "rtl::platform::run_guarded", "1900"},
};

INSTANTIATE_TEST_SUITE_P(Table, Fault, ::testing::ValuesIn(kFaults),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(FaultFrames, DeepCallChainShowsSixteenCallers)
{
    const ProbeRun run = probe("deep_chain");
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, 216);
    ASSERT_EQ(run.report.frames.size(), 16u) << run.result.out;
    for (const uint64_t ra : run.report.frames)
        EXPECT_TRUE(names_routine(run.caller(ra), "(anonymous namespace)::deep_chain"));
}

TEST(FaultFrames, StackExhaustionIs202)
{
    const ProbeRun run = probe("recursion");
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, 202);
    EXPECT_EQ(run.result.status, 202);
    ASSERT_EQ(run.report.frames.size(), 16u) << run.result.out;
    EXPECT_TRUE(names_routine(run.caller(run.report.frames[0]), "(anonymous namespace)::recurse"));
}

// Denormal operands, underflow and inexact results give the IEEE results and
// only raise their flags; the program ends normally.
TEST(FloatingPointSettings, MaskedEventsRunOn)
{
    const ProbeRun run = probe("masked");
    EXPECT_FALSE(run.report.found) << run.result.out;
    EXPECT_EQ(run.result.status, 0);
    volatile double d = 1e-310, small = 2.2250738585072014e-308, tiny = 1e-200, one = 1.0;
    const double expected[] = {d * one, small / 3.0, tiny * tiny, one / 3.0};
    const char* labels[] = {"denormal", "underflow", "zero", "inexact"};
    for (int i = 0; i < 4; ++i) {
        uint64_t bits = 0;
        ASSERT_TRUE(probe_value(run.result.out, labels[i], bits)) << labels[i];
        uint64_t want;
        std::memcpy(&want, &expected[i], sizeof want);
        EXPECT_EQ(bits, want) << labels[i];
    }
    uint64_t mxcsr = 0;
    ASSERT_TRUE(probe_value(run.result.out, "mxcsr", mxcsr));
    EXPECT_EQ(mxcsr, 0x1900u | 0x02 | 0x10 | 0x20); // denormal, underflow, precision flags
}

TEST(FloatingPointSettings, InterruptKeepsTheDefaultAction)
{
    const ProbeRun run = probe("sigint");
    EXPECT_EQ(run.result.signal, SIGINT);
    EXPECT_FALSE(run.report.found) << run.result.out;
}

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

std::string lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The fault report of nomalo, on standard output after the dialogue so far.
// When the line of the fault address names a routine, it is the one that
// faulted.
TEST_P(NomaloFaults, ReportOnStandardOutput)
{
    const NomaloFault& c = GetParam();
    const Result result = harness::run(kNomalo, c.input);
    const Report r = parse_report(result.out);
    ASSERT_TRUE(r.found) << result.out;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(result.status, c.code);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ends_with(r.before, c.before_report)) << r.before;
    EXPECT_EQ(r.after, "");
    EXPECT_LE(r.frames.size(), 16u);
    static const std::regex kRoutine(R"(  \$[0-9A-F]{16}  ([^,\r]+))");
    std::smatch m;
    if (std::regex_search(r.fault_line, m, kRoutine)) {
        EXPECT_EQ(lower(m[1]), lower(c.routine)) << r.fault_line;
    }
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
