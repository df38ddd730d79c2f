// The passes of the peers of the real conversions, one per contender, in a
// library of their own (peers.cpp) that is built as the peers' users build
// them: plain optimization, none of this project's hardening or frame-pointer
// flags. Each converts every input of a set once and returns the checksum of
// the outputs. A peer whose package is missing has no pass.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_inputs.h"

namespace bench::peers {

// To text: 17 significant digits in scientific form, or the shortest text
// that reads back (to_chars_shortest).
uint64_t to_chars(const std::vector<double>& in);
uint64_t to_chars_shortest(const std::vector<double>& in);
uint64_t snprintf(const std::vector<double>& in);
#ifdef BENCH_HAVE_FMT
uint64_t fmt(const std::vector<double>& in);
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
uint64_t double_conversion_text(const std::vector<double>& in);
#endif

// From text: each token's value and where its reading stopped.
uint64_t from_chars(const Tokens& in);
uint64_t strtod(const Tokens& in);
#ifdef BENCH_HAVE_FAST_FLOAT
uint64_t fast_float(const Tokens& in);
#endif
#ifdef BENCH_HAVE_DOUBLE_CONVERSION
uint64_t double_conversion_read(const Tokens& in);
#endif

} // namespace bench::peers
