// The process entry of every program on the console runtime. The program's
// `main` is its main routine; programs are linked with --wrap=main, so the C
// library's start-up calls __wrap_main here, which initializes the runtime's
// modules in their fixed order and then calls the main routine.
#include "backtrace.h"
#include "fault.h"
#include "fpu.h"
#include "lineinfo.h"
#include "text.h"

extern "C" int __real_main();

extern "C" int __wrap_main(int, char**, char**)
{
    // Every frame of the program lies below this one.
    rtl::stack_top = __builtin_frame_address(0);

    // 1. Floating-point control settings, before any module's code.
    rtl::SysResetFPU();
    // 2. The console runtime: the five channels, no pending I/O error.
    rtl::text_init();
    // 3. The line-information reader takes over the backtrace hook.
    rtl::lineinfo_init();
    // 4. The program's own modules have no initialization.

    rtl::run_guarded(__real_main);
}
