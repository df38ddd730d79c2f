// Speed of the real text conversions against the standard library and the
// libraries of Debian's packages ({fmt}, double-conversion, fast_float), on
// the same inputs. A library whose package is missing is left out, with a
// message from the build. The peers' passes are in peers.cpp, a library
// built as their users build them (plain -O2, none of this project's
// hardening or frame-pointer flags); ours are here, built as the programs
// are, calling the runtime as the programs do.
//
// Every set holds 100,000 distinct values drawn at random, so that no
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
//                            finite bit patterns), nice (the values of the
//                            short texts below) and nomalo (the values 1 to
//                            1000, what nomalo writes)
//   Read/<contender>/<set>   contenders val_real, from_chars, strtod,
//                            fast_float, double_conversion; sets 17digit
//                            ("%.16e" texts of the random reals) and the
//                            decimals as a person types them, one set per
//                            shape (a minus sign one time in two in all of
//                            them):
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
//   Ratio/Read/<shape>.<sign> val_real, from_chars and fast_float on every
//                            shape of number text, each with the sign as
//                            it comes: random (a minus one time in two),
//                            plus (none), minus (always); the same
//                            magnitudes under the three signs. Shapes:
//                              prices     1-4 integer digits, 2 decimals
//                                         ("19.99")
//                              measures   1-3 integer digits, 1-3 decimals
//                                         ("273.15", "0.375")
//                              integers   1-9 digits ("250000")
//                              exponents  a digit, 0-3 decimals, "e" or "E",
//                                         a sign or none, 1-2 digits
//                                         ("6.02e23", "1E-5")
//                              zeros      leading zeros ("007", "0.00125",
//                                         "00.5")
//                              digits17   "%.16e" texts of random reals
//                              nomalo17   what nomalo writes of the values
//                                         1 to 1000, read back
//                                         ("1.5000000000000000E+000")
//                              long       20-40 digits, a point among them
//                                         or none
//                              tiny       reals near the subnormal end
//                                         (10^-323 to 10^-300), 1-17
//                                         significant digits
//                              huge       reals near the overflow end
//                                         (10^300 to 10^308), 1-17
//                                         significant digits
//                              tiny17, huge17  the same reals, "%.16e"
//                              middle     9-16 characters, digits alone one
//                                         time in five, else a point among
//                                         them ("3.14159265")
//                              small      "0.", 3-8 zeros, 1-8 digits, 9-16
//                                         characters ("0.0000125")
//                              padded     the leading zeros of nine
//                                         characters or more, the longest
//                                         of zeros ("0.00001234",
//                                         "00012.345")
//
// The plain rows are the detail: each contender alone, its time moving
// with what runs beside it on a shared machine, which the ratio rows cancel.
// The counter per_value is the time of one conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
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
constexpr size_t kInputs = 100000;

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

// The values 1 to 1000 drawn uniformly, the elements nomalo writes.
std::vector<double> nomalo_values()
{
    std::mt19937_64 rng(777);
    std::uniform_real_distribution<double> draw(1.0, 1000.0);
    std::set<double> seen;
    std::vector<double> v;
    while (v.size() < kInputs) {
        const double x = draw(rng);
        if (seen.insert(x).second)
            v.push_back(x);
    }
    return v;
}

// --- Read sets by shape and sign ------------------------------------------

// A random digit string of `n` digits, the first not 0 when `lead` is set.
std::string random_digits(std::mt19937_64& rng, int n, bool lead)
{
    std::string d;
    for (int k = 0; k < n; ++k)
        d += static_cast<char>('0' + (k == 0 && lead ? 1 + rng() % 9 : rng() % 10));
    return d;
}

int between(std::mt19937_64& rng, int least, int most)
{
    return least + static_cast<int>(rng() % static_cast<uint64_t>(most - least + 1));
}

// The text of a real with 1 to 17 significant digits, "%.*e".
std::string exponential_text(std::mt19937_64& rng, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", between(rng, 0, 16), x);
    return buf;
}

// A real whose exponent field lies in [least, most], its fraction random.
double real_with_field(std::mt19937_64& rng, int least, int most)
{
    const uint64_t field = static_cast<uint64_t>(between(rng, least, most));
    return std::bit_cast<double>((field << 52) | (rng() & ((uint64_t{1} << 52) - 1)));
}

// One magnitude (no sign) of each shape of the header comment.
std::string magnitude_text(std::mt19937_64& rng, std::string_view shape)
{
    if (shape == "prices") {
        const int n = between(rng, 1, 4);
        return random_digits(rng, n, n > 1) + "." + random_digits(rng, 2, false);
    }
    if (shape == "measures") {
        const int n = between(rng, 1, 3);
        return random_digits(rng, n, n > 1) + "." + random_digits(rng, between(rng, 1, 3), false);
    }
    if (shape == "integers") {
        const int n = between(rng, 1, 9);
        return random_digits(rng, n, n > 1);
    }
    if (shape == "exponents") {
        std::string t = random_digits(rng, 1, true);
        if (const int fraction = between(rng, 0, 3); fraction > 0)
            t += "." + random_digits(rng, fraction, false);
        t += rng() % 2 ? 'e' : 'E';
        const int sign = between(rng, 0, 2);
        t += sign == 0 ? "" : sign == 1 ? "-" : "+";
        return t + random_digits(rng, between(rng, 1, 2), true);
    }
    if (shape == "zeros") {
        switch (rng() % 3) {
        case 0:
            return std::string(static_cast<size_t>(between(rng, 1, 3)), '0') +
                   random_digits(rng, between(rng, 1, 5), true);
        case 1:
            return "0." + std::string(static_cast<size_t>(between(rng, 1, 4)), '0') +
                   random_digits(rng, between(rng, 1, 4), true);
        default:
            return std::string(static_cast<size_t>(between(rng, 2, 3)), '0') +
                   random_digits(rng, between(rng, 0, 2), true) + "." + random_digits(rng, between(rng, 1, 3), false);
        }
    }
    if (shape == "middle") { // 9-16 characters: an integer one time in five, else a point among the digits
        const int n = between(rng, 9, 16);
        if (rng() % 5 == 0)
            return random_digits(rng, n, true);
        const int point = between(rng, 1, n - 2);
        return random_digits(rng, point, point > 1) + "." + random_digits(rng, n - 1 - point, false);
    }
    if (shape == "small") { // "0.", 3-8 zeros, 1-8 digits, 9-16 characters in all
        const int zeros = between(rng, 3, 8);
        const int digits = between(rng, std::max(1, 7 - zeros), std::min(8, 14 - zeros));
        return "0." + std::string(static_cast<size_t>(zeros), '0') + random_digits(rng, digits, true);
    }
    if (shape == "padded") { // the leading zeros of nine characters or more: one road's length
        std::string t;
        do
            t = magnitude_text(rng, "zeros");
        while (t.size() < 9);
        return t;
    }
    if (shape == "digits17") {
        char buf[64];
        uint64_t bits;
        do
            bits = rng() & ~(uint64_t{1} << 63);
        while ((bits >> 52) == 0x7FF);
        std::snprintf(buf, sizeof buf, "%.16e", std::bit_cast<double>(bits));
        return buf;
    }
    if (shape == "nomalo17") {
        std::uniform_real_distribution<double> draw(1.0, 1000.0);
        char buf[rtl::kDefaultFormLength];
        rtl::str_real_default(draw(rng), buf);
        return std::string(buf + 1, buf + rtl::kDefaultFormLength); // the blank of the sign cut off
    }
    if (shape == "long") {
        const int n = between(rng, 20, 40);
        std::string d = random_digits(rng, n, true);
        if (rng() % 5 != 0)
            d.insert(static_cast<size_t>(between(rng, 1, n - 1)), ".");
        return d;
    }
    if (shape == "tiny") // 2^-1074 to 2^-997: below 10^-300, subnormal one time in two
        return exponential_text(rng, rng() % 2 ? real_with_field(rng, 1, 26) : real_with_field(rng, 0, 0));
    if (shape == "huge") // 2^997 to 2^1024, above 10^300
        return exponential_text(rng, real_with_field(rng, 2020, 2046));
    if (shape == "tiny17" || shape == "huge17") {
        char buf[64];
        const double x = shape == "huge17" ? real_with_field(rng, 2020, 2046)
                         : rng() % 2       ? real_with_field(rng, 1, 26)
                                           : real_with_field(rng, 0, 0);
        std::snprintf(buf, sizeof buf, "%.16e", x);
        return buf;
    }
    std::abort();
}

constexpr const char* kShapes[] = {"prices",   "measures", "integers", "exponents", "zeros",
                                   "digits17", "nomalo17", "long",     "tiny",      "tiny17",
                                   "huge",     "huge17",   "middle",   "small",     "padded"};
constexpr const char* kSigns[] = {"random", "plus", "minus"};

// The three sets of a shape: the same distinct magnitudes, with a minus one
// time in two, never, always.
std::vector<Tokens> signed_sets(std::string_view shape, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::set<std::string> seen;
    std::vector<std::string> magnitudes;
    while (magnitudes.size() < kInputs) {
        std::string t = magnitude_text(rng, shape);
        if (seen.insert(t).second)
            magnitudes.push_back(std::move(t));
    }
    std::vector<Tokens> sets(3);
    for (const std::string& t : magnitudes) {
        sets[0].add((rng() % 2 ? "-" : "") + t);
        sets[1].add(t);
        sets[2].add("-" + t);
    }
    return sets;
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

// The readers that the sets by shape and sign are timed against: the
// correctly rounded ones a program reaches for first.
const Contender<ReadPass> kShapeContenders[] = {
    {"val_real", pass_val_real},
    {"from_chars", bench::peers::from_chars},
#ifdef BENCH_HAVE_FAST_FLOAT
    {"fast_float", bench::peers::fast_float},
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
    static const std::vector<double> nomalo = nomalo_values();
    const struct {
        const char* name;
        const std::vector<double>* in;
    } text_sets[] = {{"random", &random}, {"nice", &nice}, {"nomalo", &nomalo}};
    static std::vector<std::pair<std::string, Tokens>> shape_sets;
    for (uint64_t k = 0; k < std::size(kShapes); ++k) {
        std::vector<Tokens> sets = signed_sets(kShapes[k], 9000 + k);
        for (size_t sign = 0; sign < 3; ++sign)
            shape_sets.emplace_back(std::string(kShapes[k]) + "." + kSigns[sign], std::move(sets[sign]));
    }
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
    for (const auto& [name, in] : shape_sets)
        benchmark::RegisterBenchmark((std::string("Ratio/Read/") + name).c_str(),
                                     [in = &in](benchmark::State& s) { ratio_row(s, *in, kShapeContenders); });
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
    for (const auto& [name, in] : shape_sets)
        for (const auto& c : kShapeContenders)
            benchmark::RegisterBenchmark((std::string("Read/") + c.name + "/" + name).c_str(),
                                         [in = &in, pass = c.pass](benchmark::State& s) { plain_row(s, *in, pass); });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
