// The frames of a fault on Windows: the return addresses of the routines
// that called the faulting one, innermost first, from the unwind tables.
// (The stop's frame walk, platform::walk_stop_frames, is in frames.cpp too.)
#pragma once

#include <cstdint>
#include <windows.h>

#include <consolert/base/code_address.h>
#include <consolert/fault/fault_record.h>

namespace rtl {

// Fills the frames of `record` with up to RaiseMaxFrameCount return
// addresses, starting with the return address into the caller of the
// routine that `faulting` (the context of the fault) was in, and keeps its
// count up to date as it goes.
void GetBacktrace(const CONTEXT& faulting, FaultRecord& record);

} // namespace rtl
