// Text forms of 64-bit reals in both directions. Pure functions: no state,
// no allocation, integer digit work only.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>
#include <string_view>

#include <consolert/base/shortstring.h>

namespace rtl {

// The kind of real whose text is wanted; 1 is the 64-bit real, the only kind
// the programs pass.
enum class TREAL_TYPE : uint8_t { s64real = 1 };

// Width and decimals the default real form is asked with.
inline constexpr int16_t kNoWidth = -32767;
inline constexpr int16_t kNoDecimals = -1;

// The text of `value` for `width` and `decimals` (see the header comment of
// str_real.cpp for how out-of-range arguments are read).
void str_real(int16_t width, int16_t decimals, double value, TREAL_TYPE kind, ShortString& text);

// The default real form of `value`, what str_real gives with no width and
// no decimals for the 64-bit real: always 24 characters, stored at `out`.
inline constexpr int kDefaultFormLength = 24;
void str_real_default(double value, char* out);

// The real that `token` spells. `error_position` is 0 when the whole token is
// a real, otherwise the 1-based index of the first byte that cannot continue
// one (the token length plus one when it ends too early); the value is then +0.
double val_real(std::string_view token, int64_t& error_position);

} // namespace rtl
