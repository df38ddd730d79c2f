// The scan: both programs, each with a few dialogues (a normal end, a stop
// two calls deep, a fault or a large array), under ranges of each limit. For
// every limit at which the program gets as far as its first prompt, the run
// ends with one coherent story (story.h): never by a signal without a
// report, always with 0, 101, 106, 203, the dialogue's own code or the code
// of the fault it reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "harness.h"
#include "story.h"

namespace {

constexpr unsigned long kKiB = 1024;

struct Dialogue {
    const char* input;
    int status; // without limits
};

struct Program {
    const char* name;
    std::vector<Dialogue> dialogues;
};

const Program kNomalo{"nomalo",
                      {{"3\n2.5\n-1\n7\n\n", 0},
                       {"2\n1\nabc\n", 106},
                       {"2\nnan\n1\n", 207},
                       {"1000000\n", 106}}}; // an 8 MB array, then the end of input
const Program kKelbrin{"kelbrin",
                       {{"2\nBerline\n3\n5\nCoupe\n1\n7\n\n", 0},
                        {"1\nBerline\nabc\n", 106},
                        {"1000000\nBerline\nabc\n", 106}}}; // a 272 MB array

enum class Kind { data, address_space, stack, file_size };

struct Range {
    Kind kind;
    const char* name;
    int resource;
    unsigned long first, last, step; // bytes; a file-size range is each output's own
};

std::vector<unsigned long> steps(const Range& r)
{
    std::vector<unsigned long> limits;
    for (unsigned long limit = r.first; limit <= r.last; limit += r.step)
        limits.push_back(limit);
    return limits;
}

// File sizes at which the output stops at the end of a write statement (a
// line end, or a prompt's "= "), and one byte either side, up to the whole
// output.
std::vector<unsigned long> around_statement_ends(const std::string& out)
{
    std::vector<unsigned long> limits{0};
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] != '\n' && !(out[i] == ' ' && out[i - 1] == '='))
            continue;
        for (const size_t size : {i, i + 1, i + 2})
            if (size > limits.back() && size <= out.size())
                limits.push_back(size);
    }
    if (limits.back() != out.size())
        limits.push_back(out.size());
    return limits;
}

const Range kRanges[] = {
    {Kind::data, "data", RLIMIT_DATA, 128 * kKiB, 4096 * kKiB, 32 * kKiB},
    {Kind::address_space, "address_space", RLIMIT_AS, 4096 * kKiB, 14336 * kKiB, 64 * kKiB},
    {Kind::stack, "stack", RLIMIT_STACK, 8 * kKiB, 136 * kKiB, 4 * kKiB},
    {Kind::file_size, "file_size", RLIMIT_FSIZE, 0, 0, 0},
};

struct Case {
    const Program* program;
    Range range;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program->name << "_" << c.range.name; }

class LimitScan : public ::testing::TestWithParam<Case> {};

TEST_P(LimitScan, EveryRunThatStartsEndsWithACoherentStory)
{
    const auto& [program, range] = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (range.kind == Kind::data || range.kind == Kind::address_space)
        GTEST_SKIP() << "the sanitizer maps its shadow memory first, far beyond these limits";
#endif
    const std::string path = harness::program(program->name);
    const auto begin = std::chrono::steady_clock::now();
    int runs = 0;
    int started = 0;
    for (const Dialogue& d : program->dialogues) {
        harness::Options plain;
        if (range.kind == Kind::file_size)
            plain.sink = harness::Sink::file;
        const story::Reference ref = story::reference_run(path, d.input, plain);
        ASSERT_EQ(ref.status, d.status) << d.input << ref.err;
        const std::vector<unsigned long> limits =
            range.kind == Kind::file_size ? around_statement_ends(ref.out) : steps(range);
        const unsigned long last = limits.back();
        bool top_started = false;
        for (const unsigned long limit : limits) {
            harness::Options options = plain;
            options.limits = {{range.resource, limit}};
            const harness::Result r = harness::run(path, d.input, options);
            ++runs;
            const bool counts = range.kind == Kind::file_size || story::started(r);
            if (!counts)
                continue;
            ++started;
            top_started = limit == last;
            std::string problem;
            if (range.kind == Kind::file_size)
                problem = story::judge_output_limited(r, ref);
            else
                problem = story::judge(r, ref, {203});
            EXPECT_EQ(problem, "") << range.name << " limit " << limit << " bytes, input \"" << d.input << "\"";
        }
        // The scan reaches limits at which the dialogue runs as without one.
        EXPECT_TRUE(top_started) << range.name << " up to " << last << " bytes, input \"" << d.input << "\"";
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%s, %s: %d runs, %d of them started, %lld ms\n", program->name, range.name, runs, started,
                static_cast<long long>(ms));
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const Program* p : {&kNomalo, &kKelbrin})
        for (const Range& r : kRanges)
            cases.push_back({p, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, LimitScan, ::testing::ValuesIn(all_cases()), [](const auto& info) {
    return std::string(info.param.program->name) + "_" + info.param.range.name;
});

} // namespace
