// The numbers of the console transfers on Linux: the error number of a
// refused read, as the run-time error code it records.
#pragma once

#include <cstdint>

namespace rtl {

// The run-time error of a read that read(2) refused with `error`: the
// system's error number, as it is.
uint16_t read_error_code(int error);

} // namespace rtl
