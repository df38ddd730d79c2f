// Speed of the real text conversions against the standard library and the
// libraries of Debian's packages ({fmt}, double-conversion, fast_float), on
// the same inputs. A library whose package is missing is left out, with a
// message from the build.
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
//                            conversion, and x_<peer>, our median over the
//                            peer's (0.5 means half the peer's time).
//   Text/<contender>/<set>   contenders str_real, to_chars (scientific,
//                            precision 16), to_chars_shortest (scientific,
//                            shortest round trip), snprintf ("%.16E"), fmt
//                            ("{:.16e}", compiled), double_conversion
//                            (ToExponential, 16 digits); sets random (random
//                            finite bit patterns) and nice (the values of
//                            the short texts below)
//   Read/<contender>/<set>   contenders val_real, from_chars, strtod,
//                            fast_float, double_conversion; sets 17digit
//                            ("%.16e" texts of the random reals) and short
//                            (random short decimals as a person types them:
//                            "-4.75", "10", "0.125", one to three integer
//                            digits, a fraction of one to three digits or
//                            none, a minus sign or none)
//
// The plain rows are the detail: each contender alone, its time moving
// with what runs beside it on a shared machine, which the ratio rows cancel.
// The counter per_value is the time of one conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <consolert/realconv/realconv.h>

#ifdef BENCH_HAVE_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
#include <double-conversion/double-conversion.h>
#endif
#ifdef BENCH_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#endif
#include <cmath>
#include <set>

namespace {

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

// Tokens laid end to end in one buffer, each followed by a NUL for strtod;
// the others are given the token's bounds.
struct Tokens {
    std::string bytes;
    std::vector<uint32_t> start;
    std::vector<uint32_t> length;

    void add(std::string_view t)
    {
        start.push_back(static_cast<uint32_t>(bytes.size()));
        length.push_back(static_cast<uint32_t>(t.size()));
        bytes.append(t);
        bytes.push_back('\0');
    }
    size_t size() const { return start.size(); }
    const char* data(size_t i) const { return bytes.data() + start[i]; }
};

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

// Short decimals as typed: a minus sign or none, one to three integer
// digits (no leading zero but in "0"), then a fraction of one to three
// digits or none, at random; all distinct in value.
Tokens short_texts()
{
    std::mt19937_64 rng(54321);
    std::set<double> seen;
    Tokens v;
    while (v.size() < kInputs) {
        std::string t = rng() % 2 ? "-" : "";
        const int integer_digits = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < integer_digits; ++k)
            t += static_cast<char>('0' + (k == 0 && integer_digits > 1 ? 1 + rng() % 9 : rng() % 10));
        if (rng() % 4 != 0) {
            t += '.';
            const int fraction_digits = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < fraction_digits; ++k)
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

// --- Consuming the output ------------------------------------------------

// Folds `n` bytes at `p` (n <= 64) into `h`, eight at a time; the bytes
// after the text in its last word are masked off. The buffer behind `p` has
// room for whole words.
inline uint64_t fold_text(uint64_t h, const char* p, size_t n)
{
    h += n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = std::rotl(h, 5) + w;
    }
    if (i < n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = std::rotl(h, 5) + (w & (~uint64_t{0} >> (64 - 8 * (n - i))));
    }
    return h;
}

inline uint64_t fold_real(uint64_t h, double v, uint64_t extra)
{
    return std::rotl(h, 5) + (std::bit_cast<uint64_t>(v) ^ (extra << 56));
}

// --- The passes, one per contender --------------------------------------

using TextPass = uint64_t (*)(const std::vector<double>&);
using ReadPass = uint64_t (*)(const Tokens&);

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

[[gnu::noinline]] uint64_t pass_to_chars(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const auto r = std::to_chars(buf, buf + 64, x, std::chars_format::scientific, 16);
        h = fold_text(h, buf, static_cast<size_t>(r.ptr - buf));
    }
    return h;
}

[[gnu::noinline]] uint64_t pass_to_chars_shortest(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const auto r = std::to_chars(buf, buf + 64, x, std::chars_format::scientific);
        h = fold_text(h, buf, static_cast<size_t>(r.ptr - buf));
    }
    return h;
}

[[gnu::noinline]] uint64_t pass_snprintf(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const int n = std::snprintf(buf, 64, "%.16E", x);
        h = fold_text(h, buf, static_cast<size_t>(n));
    }
    return h;
}

#ifdef BENCH_HAVE_FMT
[[gnu::noinline]] uint64_t pass_fmt(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const char* end = fmt::format_to(buf, FMT_COMPILE("{:.16e}"), x);
        h = fold_text(h, buf, static_cast<size_t>(end - buf));
    }
    return h;
}
#endif

#ifdef BENCH_HAVE_DOUBLE_CONVERSION
const double_conversion::DoubleToStringConverter kToText(double_conversion::DoubleToStringConverter::NO_FLAGS, "Inf",
                                                         "NaN", 'e', -6, 21, 6, 0);

[[gnu::noinline]] uint64_t pass_double_conversion_text(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        double_conversion::StringBuilder text(buf, 64);
        kToText.ToExponential(x, 16, &text);
        const auto n = static_cast<size_t>(text.position());
        text.Finalize();
        h = fold_text(h, buf, n);
    }
    return h;
}

const double_conversion::StringToDoubleConverter kFromText(double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0,
                                                           std::nan(""), "Inf", "NaN");

[[gnu::noinline]] uint64_t pass_double_conversion_read(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        int processed = 0;
        const double v = kFromText.StringToDouble(in.data(i), static_cast<int>(in.length[i]), &processed);
        h = fold_real(h, v, static_cast<uint64_t>(processed));
    }
    return h;
}
#endif

#ifdef BENCH_HAVE_FAST_FLOAT
[[gnu::noinline]] uint64_t pass_fast_float(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        double v = 0;
        const auto r = fast_float::from_chars(p, p + in.length[i], v);
        h = fold_real(h, v, static_cast<uint64_t>(r.ptr - p) ^ static_cast<uint64_t>(r.ec));
    }
    return h;
}
#endif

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

[[gnu::noinline]] uint64_t pass_from_chars(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        double v = 0;
        const auto r = std::from_chars(p, p + in.length[i], v);
        h = fold_real(h, v, static_cast<uint64_t>(r.ptr - p) ^ static_cast<uint64_t>(r.ec));
    }
    return h;
}

[[gnu::noinline]] uint64_t pass_strtod(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        char* end;
        const double v = std::strtod(p, &end);
        h = fold_real(h, v, static_cast<uint64_t>(end - p));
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
    {"to_chars", pass_to_chars},
    {"to_chars_shortest", pass_to_chars_shortest},
    {"snprintf", pass_snprintf},
#ifdef BENCH_HAVE_FMT
    {"fmt", pass_fmt},
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
    {"double_conversion", pass_double_conversion_text},
#endif
};

const Contender<ReadPass> kReadContenders[] = {
    {"val_real", pass_val_real},
    {"from_chars", pass_from_chars},
    {"strtod", pass_strtod},
#ifdef BENCH_HAVE_FAST_FLOAT
    {"fast_float", pass_fast_float},
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
    {"double_conversion", pass_double_conversion_read},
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
    double med[N];
    for (size_t c = 0; c < N; ++c) {
        med[c] = median(times[c]);
        state.counters[std::string("ns_") + contenders[c].name] = med[c];
    }
    for (size_t c = 1; c < N; ++c)
        state.counters[std::string("x_") + contenders[c].name] = med[0] / med[c];
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<double> random = random_finite_reals();
    static const Tokens digits17 = texts_17_digits();
    static const Tokens shorts = short_texts();
    static const std::vector<double> nice = short_values(shorts);
    const struct {
        const char* name;
        const std::vector<double>* in;
    } text_sets[] = {{"random", &random}, {"nice", &nice}};
    const struct {
        const char* name;
        const Tokens* in;
    } read_sets[] = {{"17digit", &digits17}, {"short", &shorts}};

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
