// TEMPORARY stand-in for the line-information reader until it lands; not shipped.
#include "runtime/lineinfo.h"

namespace rtl {
void lineinfo_init() {}
void lineinfo_finalize() {}
} // namespace rtl
