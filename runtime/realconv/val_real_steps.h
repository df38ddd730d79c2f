// The steps val_real is made of, exposed for the tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace rtl {

// The real with the given sign, exponent field and fraction; the fraction is
// added into the word, so 2^52 lands in the exponent field.
double pack_float(bool negative, uint32_t exponent_field, uint64_t fraction);

// 1 when `tail` is "Inf", 2 when it is "Nan" (any case, exactly three
// characters), 0 otherwise.
int match_special(std::string_view tail);

// m * 10^d (m > 0, -1000 < d < 1000) as the nearest real by the 64-bit steps.
double decimal_to_real(bool negative, uint64_t m, int64_t d);

} // namespace rtl
