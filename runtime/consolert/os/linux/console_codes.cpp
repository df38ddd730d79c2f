/*
 * Narrows a system error number to 16 bits.
 */
#include <consolert/os/linux/console_codes.h>

namespace rtl {

// The cast wraps modulo 65536: 65541 gives 5.
uint16_t read_error_code(int error) { return static_cast<uint16_t>(error); }

} // namespace rtl
