/*
 * Runs the main routine, then the exit sequence.
 */
#include "fault.h"

#include "stop.h"

extern "C" int rtl_call_with_cleared_frame(rtl::MainRoutine routine);

namespace rtl {

[[noreturn]] void run_guarded(MainRoutine main_routine)
{
    // The returned int is dropped and sets no exit status.
    rtl_call_with_cleared_frame(main_routine);
    do_exit();
}

} // namespace rtl
