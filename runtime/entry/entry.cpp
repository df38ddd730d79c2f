// The process entry of every program on the console runtime, and the one
// place that wires the runtime's modules together. The program's `main` is
// its main routine; programs are linked with --wrap=main, so the C library's
// start-up calls __wrap_main here, which initializes the modules in their
// fixed order and then calls the main routine under the fault handler.
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>
#include <consolert/lineinfo/lineinfo.h>
#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

extern "C" int __real_main();

extern "C" int __wrap_main(int, char**, char**)
{
    // Every frame of the program lies below this one.
    rtl::platform::stack_top = __builtin_frame_address(0);

    // 1. Floating-point control settings, before any module's code.
    rtl::SysResetFPU();
    // 2. The console runtime: the five channels, no pending I/O error.
    rtl::text_init();
    // 3. The line-information reader takes over the backtrace hook; its
    //    finalization closes the debug file it keeps open.
    rtl::lineinfo_init();
    rtl::BackTraceStrFunc = rtl::DwarfBacktraceStr;
    rtl::add_finalizer(rtl::lineinfo_finalize);
    // 4. The program's own modules have no initialization.

    rtl::platform::run_guarded(__real_main);
}
