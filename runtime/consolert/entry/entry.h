// What a program may add to the runtime's start.
#pragma once

#include <consolert/base/language.h>

namespace rtl {

// The program's module initialization, for a program whose modules need
// one: runs last among the module initializations, after the runtime's own
// and before the main routine, under the fault handler. A program that
// does not define it gets one that does nothing.
void initialize_program();

} // namespace rtl
