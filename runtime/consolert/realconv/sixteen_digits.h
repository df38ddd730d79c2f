// Sixteen decimal digits in one go: the digits after the point of the
// default real form.
#pragma once

#include <cstdint>

#include <consolert/base/decimal.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {

// Writes the eight digits of `high` (< 10^8), then the eight of `low`
// (< 10^8), zero-filled, as 16 characters at `out`.
//
// With SSE2 both numbers go through one set of vector operations, each
// step for all their digits at once: each number is split into two halves
// of four digits (x / 10^4 by a multiplication and a shift, exact below
// 2^32); each half v, times four (below 2^16), is copied into four 16-bit
// lanes, which two high-half multiplications divide by 1000, 100, 10 and 1,
// giving the prefixes a, ab, abc, abcd of its digits (4v * 8389 / 2^25,
// 4v * 5243 / 2^21, 4v * 13108 / 2^19 and 4v * 32768 / 2^17: each factor is
// above the exact one by less than the least distance of v / 10^k from the
// next integer, for v < 10^4); a digit is its prefix minus ten times the
// prefix before it. Elsewhere the digits come two words of eight.
inline void put_sixteen_digits(char* out, uint32_t high, uint32_t low)
{
#if defined(__SSE2__)
    // Moved into the register lanes directly, not through memory.
    const __m128i x =
        _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(high)), _mm_cvtsi32_si128(static_cast<int>(low)));
    const __m128i upper = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
    const __m128i lower = _mm_sub_epi32(x, _mm_mul_epu32(upper, _mm_set1_epi32(10000)));
    // [4 * upper, 4 * lower] of each number in the 16-bit lanes 0 and 1.
    const __m128i halves_high = _mm_slli_epi16(_mm_unpacklo_epi16(upper, lower), 2);
    const __m128i halves_low = _mm_slli_epi16(_mm_unpackhi_epi16(upper, lower), 2);
    const __m128i factors = _mm_set_epi16(-32768, 13108, 5243, 8389, -32768, 13108, 5243, 8389);
    const __m128i shifts = _mm_set_epi16(-32768, 8192, 2048, 128, -32768, 8192, 2048, 128);
    const __m128i ten = _mm_set1_epi16(10);
    const auto digits = [&](__m128i halves) {
        // Each half in four lanes: lanes 0 to 3 the upper, 4 to 7 the lower.
        const __m128i pairs = _mm_unpacklo_epi16(halves, halves);
        const __m128i spread = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(spread, factors), shifts);
        return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, ten), 16));
    };
    const __m128i chars = _mm_add_epi8(_mm_packus_epi16(digits(halves_high), digits(halves_low)), _mm_set1_epi8('0'));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
#else
    put_eight_chars(out, eight_digit_chars(high));
    put_eight_chars(out + 8, eight_digit_chars(low));
#endif
}

} // namespace rtl
