// Speed of the real text conversions against the standard library, on the
// same inputs.
//
// Families, each with the same inputs for every contender:
//   Text/<input>/{str_real,to_chars,snprintf}   one conversion per iteration
//   Read/<input>/{val_real,from_chars,strtod}
// and one Ratio benchmark per input set that times the contenders in turns
// within one run and reports, as counters, each one's ns per conversion and
// the time of ours relative to each baseline (x_to_chars = 0.5 means half of
// std::to_chars's time).
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/realconv/realconv.h"

namespace {

constexpr size_t kInputs = 4096;

std::vector<double> random_finite_reals()
{
    std::mt19937_64 rng(12345);
    std::vector<double> v;
    while (v.size() < kInputs) {
        const uint64_t bits = rng();
        if (((bits >> 52) & 0x7FF) != 0x7FF)
            v.push_back(std::bit_cast<double>(bits));
    }
    return v;
}

std::vector<double> nice_reals()
{
    const double nice[] = {3.5, -4.75, 10.0, 0.5, -2.0, 100.0, 0.25, 1.0};
    std::vector<double> v;
    for (size_t i = 0; i < kInputs; ++i)
        v.push_back(nice[i % 8]);
    return v;
}

std::vector<std::string> texts_17_digits()
{
    std::vector<std::string> v;
    char buf[64];
    for (double x : random_finite_reals()) {
        std::snprintf(buf, sizeof buf, "%.16e", x);
        v.emplace_back(buf);
    }
    return v;
}

std::vector<std::string> short_texts()
{
    const char* texts[] = {"3.5", "-4.75", "10", "0.5", "-2", "100", "0.25", "1"};
    std::vector<std::string> v;
    for (size_t i = 0; i < kInputs; ++i)
        v.emplace_back(texts[i % 8]);
    return v;
}

const std::vector<double>& reals(int set)
{
    static const std::vector<double> random = random_finite_reals();
    static const std::vector<double> nice = nice_reals();
    return set == 0 ? random : nice;
}

const std::vector<std::string>& tokens(int set)
{
    static const std::vector<std::string> digits17 = texts_17_digits();
    static const std::vector<std::string> shorts = short_texts();
    return set == 0 ? digits17 : shorts;
}

// The contenders, one conversion each.
inline void text_str_real(double x)
{
    rtl::ShortString s;
    rtl::str_real(rtl::kNoWidth, rtl::kNoDecimals, x, rtl::TREAL_TYPE::s64real, s);
    benchmark::DoNotOptimize(s);
}

inline void text_to_chars(double x)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 16);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(buf);
}

inline void text_snprintf(double x)
{
    char buf[64];
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.16E", x));
    benchmark::DoNotOptimize(buf);
}

inline void read_val_real(const std::string& t)
{
    int64_t position;
    benchmark::DoNotOptimize(rtl::val_real(t, position));
    benchmark::DoNotOptimize(position);
}

inline void read_from_chars(const std::string& t)
{
    double v;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(r);
}

inline void read_strtod(const std::string& t) { benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr)); }

template <void (*F)(double)>
void BM_Text(benchmark::State& state)
{
    const std::vector<double>& in = reals(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        F(in[i]);
        i = (i + 1) % in.size();
    }
    state.SetItemsProcessed(state.iterations());
}

template <void (*F)(const std::string&)>
void BM_Read(benchmark::State& state)
{
    const std::vector<std::string>& in = tokens(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        F(in[i]);
        i = (i + 1) % in.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// ns per conversion of F over the whole input set.
template <typename T, typename F>
double time_pass(const std::vector<T>& in, F f)
{
    const auto start = std::chrono::steady_clock::now();
    for (const T& x : in)
        f(x);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(in.size());
}

// Ours and the two baselines in turns, so that all three see the same
// machine state; counters hold the best pass of each.
template <typename T, typename F0, typename F1, typename F2>
void ratio_run(benchmark::State& state, const std::vector<T>& in, F0 ours, F1 base1, F2 base2, const char* n0,
               const char* n1, const char* n2, const char* r1, const char* r2)
{
    double best[3] = {1e300, 1e300, 1e300};
    for (auto _ : state) {
        const double t[3] = {time_pass(in, ours), time_pass(in, base1), time_pass(in, base2)};
        for (int k = 0; k < 3; ++k)
            best[k] = t[k] < best[k] ? t[k] : best[k];
    }
    state.counters[n0] = best[0];
    state.counters[n1] = best[1];
    state.counters[n2] = best[2];
    state.counters[r1] = best[0] / best[1];
    state.counters[r2] = best[0] / best[2];
}

void BM_TextRatio(benchmark::State& state)
{
    ratio_run(state, reals(static_cast<int>(state.range(0))), text_str_real, text_to_chars, text_snprintf,
              "ns_str_real", "ns_to_chars", "ns_snprintf", "x_to_chars", "x_snprintf");
}

void BM_ReadRatio(benchmark::State& state)
{
    ratio_run(state, tokens(static_cast<int>(state.range(0))), read_val_real, read_from_chars, read_strtod,
              "ns_val_real", "ns_from_chars", "ns_strtod", "x_from_chars", "x_strtod");
}

// Input sets: 0 = random finite bit patterns / their 17-digit texts,
//             1 = nice values / short texts.
#define TEXT_SETS ArgName("random_nice")->Arg(0)->Arg(1)

BENCHMARK(BM_Text<text_str_real>)->Name("Text/str_real")->TEXT_SETS;
BENCHMARK(BM_Text<text_to_chars>)->Name("Text/to_chars")->TEXT_SETS;
BENCHMARK(BM_Text<text_snprintf>)->Name("Text/snprintf")->TEXT_SETS;
BENCHMARK(BM_Read<read_val_real>)->Name("Read/val_real")->ArgName("17digit_short")->Arg(0)->Arg(1);
BENCHMARK(BM_Read<read_from_chars>)->Name("Read/from_chars")->ArgName("17digit_short")->Arg(0)->Arg(1);
BENCHMARK(BM_Read<read_strtod>)->Name("Read/strtod")->ArgName("17digit_short")->Arg(0)->Arg(1);
BENCHMARK(BM_TextRatio)->Name("Ratio/Text")->TEXT_SETS->Iterations(200);
BENCHMARK(BM_ReadRatio)->Name("Ratio/Read")->ArgName("17digit_short")->Arg(0)->Arg(1)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
