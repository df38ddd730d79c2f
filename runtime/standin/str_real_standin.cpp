// TEMPORARY stand-in for the real conversions until they land; not shipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/realconv.h"

namespace rtl {

void str_real(int16_t, int16_t, double value, TREAL_TYPE, ShortString& text)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "% .16E", value);
    assign(text, std::string_view(buf, static_cast<size_t>(n)));
}

} // namespace rtl
