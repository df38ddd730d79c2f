// TEMPORARY stand-in for the real conversions until they land; not shipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/realconv.h"

namespace rtl {

void str_real(int16_t, int16_t, double value, TREAL_TYPE, ShortString& text)
{
    char buf[64];
    // The space flag puts a blank where a minus would stand, so 1.0 gives "
    // 1.0000000000000000E+00".
    int n = std::snprintf(buf, sizeof buf, "% .16E", value);
    assign(text, std::string_view(buf, static_cast<size_t>(n)));
}

double val_real(std::string_view token, int64_t& error_position)
{
    char buf[300];
    std::memcpy(buf, token.data(), token.size());
    buf[token.size()] = 0;
    char* end;
    double v = std::strtod(buf, &end);
    // One-based position of the first character strtod left unread: "1x" gives 2. An empty token
    // needs its own case, since *end is 0 there too.
    error_position = token.empty() ? 1 : (*end ? end - buf + 1 : 0);
    return error_position ? 0.0 : v;
}

} // namespace rtl
