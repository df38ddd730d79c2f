// The language the runtime's headers are written in: C++20 (std::endian,
// std::countl_zero, constinit). An older one stops here, at one message
// that says so, before any error from inside the headers: the include that
// follows the message names no file, which ends the compilation.
#pragma once

#if __cplusplus < 202002L
#error "the console runtime needs C++20: compile with -std=c++20 (or later)"
#include <consolert-needs-C++20-or-later>
#endif
