// What the probe programs do on x86-64 that C++ cannot say.
#pragma once

// Loads the int at `pointer` into `value` with an instruction where it
// stands, so that a sanitizer build faults as the others do instead of
// reporting the null pointer itself.
#define PROBE_LOAD_INT(value, pointer) asm volatile("movl (%1), %0" : "=r"(value) : "r"(pointer) : "memory")
