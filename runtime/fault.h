// The default fault handler: processor faults raised while the main routine
// runs end the program with a fault report on StdOut and the run-time error
// code of the fault.
#pragma once

namespace rtl {

using MainRoutine = int (*)();

// Installs the fault handler and calls `main_routine` from a frame that
// guards it, with the frame register cleared. Ends with do_exit().
[[noreturn]] void run_guarded(MainRoutine main_routine);

} // namespace rtl
