// TEMPORARY stand-in for the real conversions until they land; not shipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/realconv.h"

namespace rtl {

double val_real(std::string_view token, int64_t& error_position)
{
    char buf[300];
    std::memcpy(buf, token.data(), token.size());
    buf[token.size()] = 0;
    char* end;
    double v = std::strtod(buf, &end);
    error_position = token.empty() ? 1 : (*end ? end - buf + 1 : 0);
    return error_position ? 0.0 : v;
}

} // namespace rtl
