// The states of the default fault handler, the same on every system, and
// what a fault that reaches the handler means in each:
//
// - armed: no fault yet; the fault is recorded and reported.
// - unwinding: the system is leaving the faulting frames for the frame that
//   guards the main routine, on the systems where that is a step of its own
//   (Windows); a fault now starts the unwind again, the record as it stands.
// - reporting: the report is being written; a fault now ends the process at
//   once with the first fault's run-time error.
//
// One thread handles the first fault: the one it came on. A fault on
// another thread meanwhile waits for that one to end the process. (A second
// fault while a system's handler gathers what it hands over cuts that work
// short; that is the system's own step, before take_fault.)
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>

namespace rtl {

enum class HandlerState : uint8_t { armed, unwinding, reporting };

// The record of the first fault, the one the report shows.
extern FaultRecord FirstFault;

HandlerState handler_state();
void set_handler_state(HandlerState state);

// What a fault handed to take_fault means.
enum class FaultMeeting : uint8_t {
    first,     // the first fault: FirstFault is its record
    ignored,   // a fault that is ignored: execution goes on at its instruction
    again,     // a fault on the handling thread while it unwinds: FirstFault stands
    elsewhere, // a fault on another thread than the handling one: it waits
};

// What every system's handler does with a fault once it has gathered it:
// in the reporting state, on the thread that reports, ends the process with
// the first fault's run-time error; otherwise decides what the fault means
// and, for the first, makes FirstFault.
FaultMeeting take_fault(const SystemFault& fault);

} // namespace rtl
