// The frames of a fault on a POSIX system: the return addresses of the routines that
// called the faulting one, innermost first. (The stop's frame walk,
// platform::walk_stop_frames, is in frames.cpp too.)
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

namespace rtl {

// The registers of the faulting context the walk starts from, the top of
// the stack (no frame of the program lies at or above `stack_high`), and
// the frame register's number in the unwinder's numbering.
struct FaultContext {
    processor::FaultRegisters regs;
    uint64_t stack_high;
    int frame_register;
};

// Fills the walked frames of `fault`, starting with the return address into
// the caller of the faulting routine, and keeps their count up to date as
// it goes, so that a walk cut short by a second fault still leaves the
// frames found before it. Must be called from the signal handler of the
// fault that `context` describes.
void GetBacktrace(const FaultContext& context, SystemFault& fault);

} // namespace rtl
