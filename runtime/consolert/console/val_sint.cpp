// The integer conversion of a numeric token: an optional sign, a base prefix
// ($ x X 0x for 16, % for 2, & for 8), digits, and the 64-bit limits.
#include <consolert/console/channel.h>

namespace rtl {

namespace {

// Value of a digit byte, or 16 for a byte that is no digit in any base.
unsigned digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return 16;
}

} // namespace

bool val_sint(std::string_view token, int64_t& value)
{
    size_t i = 0;
    const size_t n = token.size();
    value = 0;

    bool negative = false;
    if (i < n && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }

    unsigned base = 10;
    if (i < n) {
        switch (token[i]) {
        case '$':
        case 'x':
        case 'X':
            base = 16;
            ++i;
            break;
        case '%':
            base = 2;
            ++i;
            break;
        case '&':
            base = 8;
            ++i;
            break;
        case '0':
            if (i + 1 < n && (token[i + 1] == 'x' || token[i + 1] == 'X')) {
                base = 16;
                i += 2;
            }
            break;
        default: break;
        }
    }

    while (i + 1 < n && token[i] == '0')
        ++i;
    if (i >= n)
        return false;

    uint64_t limit = UINT64_MAX;
    if (base == 10)
        limit = negative ? uint64_t{9223372036854775808u} : uint64_t{9223372036854775807};

    uint64_t accumulated = 0;
    for (; i < n; ++i) {
        const unsigned d = digit_value(token[i]);
        if (d >= base)
            return false;
        if (accumulated > (limit - d) / base)
            return false;
        accumulated = accumulated * base + d;
    }
    // In bases 2, 8 and 16 the 64 bits are taken as a signed value.
    const auto bits = static_cast<int64_t>(negative ? 0 - accumulated : accumulated);
    value = bits;
    return true;
}

} // namespace rtl
