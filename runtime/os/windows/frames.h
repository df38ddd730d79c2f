// The frames of a fault on Windows: the return addresses of the routines
// that called the faulting one, innermost first, from the unwind tables.
#pragma once

#include <cstdint>
#include <windows.h>

#include <consolert/base/code_address.h>

namespace rtl {

// Fills `frames` with up to RaiseMaxFrameCount return addresses, starting
// with the return address into the caller of the routine that `faulting`
// (the context of the fault) was in, and keeps `count` up to date as it goes.
void GetBacktrace(const CONTEXT& faulting, CodeAddress* frames, int32_t& count);

} // namespace rtl
