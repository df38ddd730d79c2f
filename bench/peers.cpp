// The peers' passes (see peers.h). Every pass is one function that the
// caller reaches through a pointer, so that its loop is the same machine
// code in every row that uses it.
#include "peers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

namespace bench::peers {

// Precision 16 counts the digits after the point, so with the one before it each finite value gets
// 17. The longest text, such as -1.2345678901234567e-308, takes 24 characters, well inside the 64
// offered.
uint64_t to_chars(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const auto r = std::to_chars(buf, buf + 64, x, std::chars_format::scientific, 16);
        // to_chars writes no terminator, so the length comes from the returned end pointer; bytes
        // left in buf by a longer earlier text stay outside it.
        h = fold_text(h, buf, static_cast<size_t>(r.ptr - buf));
    }
    return h;
}

// With no precision given, the length varies by value: 0.5 gives 5e-01, 5 characters.
uint64_t to_chars_shortest(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const auto r = std::to_chars(buf, buf + 64, x, std::chars_format::scientific);
        h = fold_text(h, buf, static_cast<size_t>(r.ptr - buf));
    }
    return h;
}

uint64_t snprintf(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        const int n = std::snprintf(buf, 64, "%.16E", x);
        // The count returned by snprintf leaves out the terminating zero.
        h = fold_text(h, buf, static_cast<size_t>(n));
    }
    return h;
}

#ifdef BENCH_HAVE_FMT
uint64_t fmt(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        // FMT_COMPILE has the format parsed at compile time, so the loop pays only for the
        // conversion. format_to gets no bound here; the text's 24-character maximum keeps it
        // within buf.
        const char* end = fmt::format_to(buf, FMT_COMPILE("{:.16e}"), x);
        h = fold_text(h, buf, static_cast<size_t>(end - buf));
    }
    return h;
}
#endif

#ifdef BENCH_HAVE_DOUBLE_CONVERSION
namespace {
// Without flags the exponent has no plus sign or padding: 1.0 becomes 1.0000000000000000e0, where
// std::to_chars ends in e+00.
const double_conversion::DoubleToStringConverter kToText(double_conversion::DoubleToStringConverter::NO_FLAGS, "Inf",
                                                         "NaN", 'e', -6, 21, 6, 0);
// Without flags trailing junk is refused: such a token yields the NaN and a processed count of 0.
const double_conversion::StringToDoubleConverter kFromText(double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0,
                                                           std::nan(""), "Inf", "NaN");
} // namespace

uint64_t double_conversion_text(const std::vector<double>& in)
{
    uint64_t h = 0;
    char buf[72] = {};
    for (double x : in) {
        double_conversion::StringBuilder text(buf, 64);
        kToText.ToExponential(x, 16, &text);
        // The position must be read before Finalize, which writes the terminator and ends the
        // builder's use.
        const auto n = static_cast<size_t>(text.position());
        text.Finalize();
        h = fold_text(h, buf, n);
    }
    return h;
}

uint64_t double_conversion_read(const Tokens& in)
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
uint64_t fast_float(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        // A token that is no number leaves v unwritten, so it is set afresh to keep the previous
        // result out of the checksum.
        double v = 0;
        const auto r = fast_float::from_chars(p, p + in.length[i], v);
        h = fold_real(h, v, static_cast<uint64_t>(r.ptr - p) ^ static_cast<uint64_t>(r.ec));
    }
    return h;
}
#endif

uint64_t from_chars(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        double v = 0;
        const auto r = std::from_chars(p, p + in.length[i], v);
        // On success ec is 0 and the XOR leaves the plain count of characters read; a failure
        // changes it by the error code.
        h = fold_real(h, v, static_cast<uint64_t>(r.ptr - p) ^ static_cast<uint64_t>(r.ec));
    }
    return h;
}

uint64_t strtod(const Tokens& in)
{
    uint64_t h = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char* p = in.data(i);
        char* end;
        // strtod is given no length, so the character after each token must be one that cannot
        // continue the number.
        const double v = std::strtod(p, &end);
        h = fold_real(h, v, static_cast<uint64_t>(end - p));
    }
    return h;
}

} // namespace bench::peers
