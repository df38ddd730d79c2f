// The states of the default fault handler, the same on every system, and
// what a fault that reaches the handler means in each:
//
// - armed: no fault yet; the fault is recorded and reported.
// - recording: the record of the first fault is being made; a fault now
//   cuts that work short, and the record keeps what it holds.
// - unwinding: the system is leaving the faulting frames for the frame that
//   guards the main routine, on the systems where that is a step of its own
//   (Windows); a fault now starts the unwind again, the record as it stands.
// - reporting: the report is being written; a fault now ends the process at
//   once with the first fault's code.
//
// The state changes only in the handler and in the frame that guards the
// main routine, on the one thread; a signal handler may read and set it.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>

namespace rtl {

enum class HandlerState : uint8_t { armed, recording, unwinding, reporting };

// The record of the first fault, the one the report shows.
extern FaultRecord FirstFault;

HandlerState handler_state();
void set_handler_state(HandlerState state);

// What every system's handler does first with a fault that reaches it: in
// the reporting state, ends the process with the first fault's code;
// otherwise returns the state it found.
HandlerState meet_fault();

} // namespace rtl
