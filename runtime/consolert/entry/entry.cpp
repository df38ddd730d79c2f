// The process entry of every program on the console runtime, and the one
// place that wires the runtime's modules together. The program's `main` is
// its main routine; programs are linked with --wrap=main, so the C library's
// start-up calls __wrap_main here, which calls the module initializations
// and then the main routine, both under the fault handler. The main routine
// gets the process's arguments and environment as the C library gave them,
// and what it returns is the exit status (the exit sequence, as Halt).
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>
#include <consolert/entry/entry.h>
#include <consolert/lineinfo/lineinfo.h>
#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

// The module initializations, in their fixed order. Called first thing by
// rtl_start_program, under the fault handler: a fault in any of them gets
// the fault report, as one in the main routine does.
extern "C" [[gnu::used]] void rtl_initialize_modules()
{
    // 1. Floating-point control settings, before any module's code.
    rtl::SysResetFPU();
    // 2. The console runtime: the five channels, no pending I/O error.
    rtl::text_init();
    // 3. The line-information reader takes over the backtrace hook; its
    //    finalization closes the debug file it keeps open.
    rtl::lineinfo_init();
    rtl::BackTraceStrFunc = rtl::DwarfBacktraceStr;
    rtl::BackTraceCallerStrFunc = rtl::DwarfBacktraceCallerStr;
    rtl::add_finalizer(rtl::lineinfo_finalize);
    // 4. The program's own modules.
    rtl::initialize_program();
}

// A program whose modules need no initialization (the usual case) does not
// define its own.
[[gnu::weak]] void rtl::initialize_program() {}

extern "C" int __wrap_main(int argc, char** argv, char** envp)
{
    rtl::note_entry();
    // Every frame of the program lies below this one.
    rtl::platform::stack_top = __builtin_frame_address(0);
    // rtl_start_program (the processor's stub, beside the guarding one) runs
    // the module initializations, then continues into the main routine with
    // the process's arguments.
    rtl_module_initialization = rtl_initialize_modules;
    rtl_main_argc = argc;
    rtl_main_argv = argv;
    rtl_main_envp = envp;
    rtl::platform::run_guarded(rtl_start_program);
}
