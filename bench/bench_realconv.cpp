// Speed of the real text conversions against the standard library and the
// libraries of Debian's packages ({fmt}, double-conversion, fast_float), on
// the same inputs. A library whose package is missing is left out, with a
// message from the build. The peers' passes are in peers.cpp, a library
// built as their users build them (plain -O2, none of this project's
// hardening or frame-pointer flags); ours are here, built as the programs
// are, calling the runtime as the programs do.
//
// Every set holds 65,536 distinct values drawn at random, so that no
// branch predictor learns a set by heart. Every row times whole passes over
// one input set: one iteration converts every input once, and the output of
// every conversion is folded into a checksum (every output byte for texts,
// every result bit and the end or error position for reads) that is handed
// to the optimizer barrier, so no contender can skip work the others do.
// The pass of each contender is one non-inlined function, the same machine
// code in every row that uses it.
//
//   Ratio/<Text|Read>/<set>  the headline figures: ours and each peer in
//                            turn in one run, each a timed pass after an
//                            untimed one, the order rotated from one round
//                            to the next so that every contender runs in
//                            every place equally often. Counters:
//                            ns_<contender>, the median pass time per
//                            conversion, and x_<peer>, the median over the
//                            rounds of our time over the peer's in that
//                            round (0.5 means half the peer's time).
//   Text/<contender>/<set>   contenders str_real, to_chars (scientific,
//                            precision 16), to_chars_shortest (scientific,
//                            shortest round trip), snprintf ("%.16E"), fmt
//                            ("{:.16e}", compiled), double_conversion
//                            (ToExponential, 16 digits); sets random (random
//                            finite bit patterns) and nice (the values of
//                            the short texts below)
//   Read/<contender>/<set>   contenders val_real, from_chars, strtod,
//                            fast_float, double_conversion; sets 17digit
//                            ("%.16e" texts of the random reals) and the
//                            decimals as a person types them, one set per
//                            shape (a minus sign or none in all of them):
//                              short     1-3 integer digits, a fraction of
//                                        1-3 digits or none ("-4.75")
//                              integer   1-7 integer digits ("250000")
//                              decimal   1-7 integer digits, a fraction of
//                                        1-4 digits ("1234.5678")
//                              exponent  1-7 integer digits, a fraction of
//                                        1-4 digits or none, an exponent of
//                                        1-2 digits with a sign or none
//                                        ("2.5E-3")
//                              typed     the shapes mixed: 1-7 integer
//                                        digits, a fraction of 1-4 digits
//                                        four times in five, an exponent one
//                                        time in ten
//
// The plain rows are the detail: each contender alone, its time moving
// with what runs beside it on a shared machine, which the ratio rows cancel.
// The counter per_value is the time of one conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <consolert/realconv/realconv.h>

#include "bench_inputs.h"
#include "peers.h"

namespace {

using bench::fold_real;
using bench::fold_text;
using bench::ReadPass;
using bench::TextPass;
using bench::Tokens;

// Inputs per set, all distinct: a pass lasts from a third of a millisecond
// (the short texts) to twenty (snprintf), long against the clock it is
// timed with.
constexpr size_t kInputs = 65536;

// --- Input sets ----------------------------------------------------------

std::vector<double> random_finite_reals()
{
    std::mt19937_64 rng(12345);
    std::set<uint64_t> seen;
    std::vector<double> v;
    while (v.size() < kInputs) {
        const uint64_t bits = rng();
        if (((bits >> 52) & 0x7FF) != 0x7FF && seen.insert(bits).second)
            v.push_back(std::bit_cast<double>(bits));
    }
    return v;
}

Tokens texts_17_digits()
{
    Tokens v;
    char buf[64];
    for (double x : random_finite_reals()) {
        std::snprintf(buf, sizeof buf, "%.16e", x);
        v.add(buf);
    }
    return v;
}

// The shape of a set of decimals as typed: how many integer digits (no
// leading zero but in "0"), how often a fraction and of how many digits,
// how often an exponent (1 or 2 digits, a sign or none); each drawn
// uniformly. A minus sign one time in two.
struct Shape {
    int integer_least, integer_most;
    int fraction_percent, fraction_least, fraction_most;
    int exponent_percent;
};

constexpr Shape kShort{1, 3, 75, 1, 3, 0};
constexpr Shape kInteger{1, 7, 0, 0, 0, 0};
constexpr Shape kDecimal{1, 7, 100, 1, 4, 0};
constexpr Shape kExponent{1, 7, 75, 1, 4, 100};
constexpr Shape kTyped{1, 7, 80, 1, 4, 10};

// Random decimals of one shape, all distinct in value.
Tokens typed_texts(const Shape& shape, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto between = [&](int least, int most) {
        return least + static_cast<int>(rng() % static_cast<uint64_t>(most - least + 1));
    };
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    std::set<double> seen;
    Tokens v;
    while (v.size() < kInputs) {
        std::string t = rng() % 2 ? "-" : "";
        const int integer_digits = between(shape.integer_least, shape.integer_most);
        for (int k = 0; k < integer_digits; ++k)
            t += static_cast<char>('0' + (k == 0 && integer_digits > 1 ? 1 + rng() % 9 : rng() % 10));
        if (chance(shape.fraction_percent)) {
            t += '.';
            const int fraction_digits = between(shape.fraction_least, shape.fraction_most);
            for (int k = 0; k < fraction_digits; ++k)
                t += static_cast<char>('0' + rng() % 10);
        }
        if (chance(shape.exponent_percent)) {
            t += rng() % 2 ? 'e' : 'E';
            const int sign = between(0, 2);
            t += sign == 0 ? "" : sign == 1 ? "-" : "+";
            const int exponent_digits = between(1, 2);
            t += static_cast<char>('1' + rng() % 9);
            if (exponent_digits == 2)
                t += static_cast<char>('0' + rng() % 10);
        }
        if (seen.insert(std::strtod(t.c_str(), nullptr)).second)
            v.add(t);
    }
    return v;
}

// The values of the short texts.
std::vector<double> short_values(const Tokens& texts)
{
    std::vector<double> v;
    for (size_t i = 0; i < texts.size(); ++i)
        v.push_back(std::strtod(texts.data(i), nullptr));
    return v;
}

// --- Our passes ------------------------------------------------------------

[[gnu::noinline]] uint64_t pass_str_real(const std::vector<double>& in)
{
    uint64_t h = 0;
    rtl::ShortString s{};
    for (double x : in) {
        rtl::str_real(rtl::kNoWidth, rtl::kNoDecimals, x, rtl::TREAL_TYPE::s64real, s);
        h = fold_text(h, s.chars, s.length);
    }
    return h;
}

[[gnu::noinline]] uint64_t pass_val_real(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        int64_t position;
        const double v = rtl::val_real({in.data(i), in.length[i]}, position);
        h = fold_real(h, v, static_cast<uint64_t>(position));
    }
    return h;
}

template <typename Pass>
struct Contender {
    const char* name;
    Pass pass;
};

const Contender<TextPass> kTextContenders[] = {
    {"str_real", pass_str_real},
    {"to_chars", bench::peers::to_chars},
    {"to_chars_shortest", bench::peers::to_chars_shortest},
    {"snprintf", bench::peers::snprintf},
#ifdef BENCH_HAVE_FMT
    {"fmt", bench::peers::fmt},
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
    {"double_conversion", bench::peers::double_conversion_text},
#endif
};

const Contender<ReadPass> kReadContenders[] = {
    {"val_real", pass_val_real},
    {"from_chars", bench::peers::from_chars},
    {"strtod", bench::peers::strtod},
#ifdef BENCH_HAVE_FAST_FLOAT
    {"fast_float", bench::peers::fast_float},
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
    {"double_conversion", bench::peers::double_conversion_read},
#endif
};

// --- Rows ----------------------------------------------------------------

template <typename Input, typename Pass>
void plain_row(benchmark::State& state, const Input& in, Pass pass)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(in));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(in.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The first contender is ours, the others its peers. Every iteration is N
// rounds, and every round times one pass of each contender, each after an
// untimed pass of its own that brings its code and tables back into the
// caches as in its plain row; the order is rotated by one from each round to
// the next, so that each contender runs in every place once per iteration.
// A ratio is taken within each round, where ours and the peer ran a few
// milliseconds apart, and the figure is the median of those ratios.
template <typename Input, typename Pass, size_t N>
void ratio_row(benchmark::State& state, const Input& in, const Contender<Pass> (&contenders)[N])
{
    std::vector<double> times[N];
    for (auto _ : state) {
        for (size_t round = 0; round < N; ++round) {
            for (size_t k = 0; k < N; ++k) {
                const size_t c = (round + k) % N;
                benchmark::DoNotOptimize(contenders[c].pass(in));
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(contenders[c].pass(in));
                const auto stop = std::chrono::steady_clock::now();
                times[c].push_back(std::chrono::duration<double, std::nano>(stop - start).count() /
                                   static_cast<double>(in.size()));
            }
        }
    }
    if (times[0].empty())
        return;
    for (size_t c = 0; c < N; ++c)
        state.counters[std::string("ns_") + contenders[c].name] = median(times[c]);
    for (size_t c = 1; c < N; ++c) {
        std::vector<double> ratios;
        for (size_t r = 0; r < times[0].size(); ++r)
            ratios.push_back(times[0][r] / times[c][r]);
        state.counters[std::string("x_") + contenders[c].name] = median(std::move(ratios));
    }
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<double> random = random_finite_reals();
    static const Tokens digits17 = texts_17_digits();
    static const Tokens shorts = typed_texts(kShort, 54321);
    static const Tokens integers = typed_texts(kInteger, 54322);
    static const Tokens decimals = typed_texts(kDecimal, 54323);
    static const Tokens exponents = typed_texts(kExponent, 54324);
    static const Tokens typed = typed_texts(kTyped, 54325);
    static const std::vector<double> nice = short_values(shorts);
    const struct {
        const char* name;
        const std::vector<double>* in;
    } text_sets[] = {{"random", &random}, {"nice", &nice}};
    const struct {
        const char* name;
        const Tokens* in;
    } read_sets[] = {{"17digit", &digits17}, {"short", &shorts},       {"integer", &integers},
                     {"decimal", &decimals}, {"exponent", &exponents}, {"typed", &typed}};

    for (const auto& set : text_sets)
        benchmark::RegisterBenchmark((std::string("Ratio/Text/") + set.name).c_str(),
                                     [in = set.in](benchmark::State& s) { ratio_row(s, *in, kTextContenders); });
    for (const auto& set : read_sets)
        benchmark::RegisterBenchmark((std::string("Ratio/Read/") + set.name).c_str(),
                                     [in = set.in](benchmark::State& s) { ratio_row(s, *in, kReadContenders); });
    for (const auto& set : text_sets)
        for (const auto& c : kTextContenders)
            benchmark::RegisterBenchmark(
                (std::string("Text/") + c.name + "/" + set.name).c_str(),
                [in = set.in, pass = c.pass](benchmark::State& s) { plain_row(s, *in, pass); });
    for (const auto& set : read_sets)
        for (const auto& c : kReadContenders)
            benchmark::RegisterBenchmark(
                (std::string("Read/") + c.name + "/" + set.name).c_str(),
                [in = set.in, pass = c.pass](benchmark::State& s) { plain_row(s, *in, pass); });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
