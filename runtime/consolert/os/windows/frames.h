// The frames of a fault on Windows: the return addresses of the routines
// that called the faulting one, innermost first, from the unwind tables.
// (The stop's frame walk, platform::walk_stop_frames, is in frames.cpp too.)
#pragma once

#include <cstdint>
#include <windows.h>

#include <consolert/base/code_address.h>
#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

namespace rtl {

// The context of the fault the walk starts from, as the system saved it,
// and where it holds the words the walk reads.
struct FaultContext {
    const CONTEXT* saved;
    processor::SavedContextLayout layout;
};

// Fills the walked frames of `fault`, starting with the return address into
// the caller of the faulting routine, and keeps their count up to date as
// it goes.
void GetBacktrace(const FaultContext& context, SystemFault& fault);

} // namespace rtl
