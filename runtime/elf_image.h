// The loaded image that holds a code address: the path of its file and its
// load bias, from the dynamic loader's list of loaded objects.
#pragma once

#include <cstdint>

#include "shortstring.h"

namespace rtl {

// Finds the loaded object (the program or a shared library) one of whose
// loadable segments holds `addr`. Sets `path` to its file (/proc/self/exe
// resolved for the program) and `bias` to the difference between where it
// was loaded and the addresses its file records. Returns false for an
// address in no image, and for a path longer than a short string holds (a
// cut path names no file).
bool find_image(uint64_t addr, ShortString& path, uint64_t& bias);

} // namespace rtl
