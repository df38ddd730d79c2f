// Speed of the real text conversions against the standard library, on the
// same inputs.
//
// Every row times whole passes over one input set: one iteration converts
// every input once, and the output of every conversion is folded into a
// checksum (every output byte for texts, every result bit and the end or
// error position for reads) that is handed to the optimizer barrier, so no
// contender can skip work the others do. The pass of each contender is one
// non-inlined function, the same machine code in every row that uses it.
//
//   Text/<contender>/<set>   contenders str_real, to_chars (scientific,
//                            precision 16), to_chars_shortest (scientific,
//                            shortest round trip), snprintf ("%.16E");
//                            sets random (random finite bit patterns) and
//                            nice (3.5, -4.75, 10 and the like)
//   Read/<contender>/<set>   contenders val_real, from_chars, strtod; sets
//                            17digit ("%.16e" texts of the random reals) and
//                            short ("3.5", "-4.75", "10" and the like)
//
// The counter per_value is the time of one conversion.
//
//   Ratio/<Text|Read>/<set>  ours and each peer in turn, each a timed pass
//                            after an untimed one, the order rotated from
//                            one round to the next so that every contender
//                            runs in every place equally often. Counters:
//                            ns_<contender>, the median pass time per
//                            conversion, and x_<peer>, our median over the
//                            peer's (0.5 means half the peer's time). They
//                            must agree with the plain rows, which are the
//                            figures.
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

namespace {

// Inputs per set: a pass lasts from a third of a millisecond (the short
// tokens) to twenty (snprintf), long against the clock it is timed with.
constexpr size_t kInputs = 65536;

// --- Input sets ----------------------------------------------------------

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

Tokens short_texts()
{
    const char* texts[] = {"3.5", "-4.75", "10", "0.5", "-2", "100", "0.25", "1"};
    Tokens v;
    for (size_t i = 0; i < kInputs; ++i)
        v.add(texts[i % 8]);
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
};

const Contender<ReadPass> kReadContenders[] = {
    {"val_real", pass_val_real},
    {"from_chars", pass_from_chars},
    {"strtod", pass_strtod},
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
    static const std::vector<double> nice = nice_reals();
    static const Tokens digits17 = texts_17_digits();
    static const Tokens shorts = short_texts();
    const struct {
        const char* name;
        const std::vector<double>* in;
    } text_sets[] = {{"random", &random}, {"nice", &nice}};
    const struct {
        const char* name;
        const Tokens* in;
    } read_sets[] = {{"17digit", &digits17}, {"short", &shorts}};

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
    for (const auto& set : text_sets)
        benchmark::RegisterBenchmark((std::string("Ratio/Text/") + set.name).c_str(),
                                     [in = set.in](benchmark::State& s) { ratio_row(s, *in, kTextContenders); });
    for (const auto& set : read_sets)
        benchmark::RegisterBenchmark((std::string("Ratio/Read/") + set.name).c_str(),
                                     [in = set.in](benchmark::State& s) { ratio_row(s, *in, kReadContenders); });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
