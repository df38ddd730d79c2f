// The process entry of every program on the console runtime, and the one
// place that wires the runtime's modules together. The program's `main` is
// its main routine; programs are linked with --wrap=main, so the C library's
// start-up calls __wrap_main here, which calls the module initializations
// and then the main routine, both under the fault handler. The main routine
// gets the process's arguments and environment as the C library gave them,
// and what it returns is the exit status (the exit sequence, as Halt).
//
// The runtime's channels and its backtrace hook are ready before that,
// before the program's global constructors run, so that a statement in one
// of them works (this object is in the program only when main is wrapped).
// Programs are linked with --wrap=exit too: std::exit runs the program's
// finalization first, as every normal end does.
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>
#include <consolert/entry/entry.h>
#include <consolert/lineinfo/lineinfo.h>
#include <consolert/platform/platform.h>
#include <consolert/platform/processor.h>

#include <cstdlib>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

// The last of C's exit handlers: registered before any global constructor
// registers a static destructor, it runs after all of them.
void end_after_program() { rtl::end_after_program(); }

// The runtime's own modules, before the program's global constructors (the
// earliest priority a program may give its own): the console runtime's five
// channels, no pending I/O error; the line-information reader, which takes
// over the backtrace hook and whose finalization closes the debug file it
// keeps open.
[[gnu::constructor(101)]] void ready_runtime()
{
    rtl::note_entry();
    rtl::text_init();
    rtl::lineinfo_init();
    rtl::BackTraceStrFunc = rtl::DwarfBacktraceStr;
    rtl::BackTraceCallerStrFunc = rtl::DwarfBacktraceCallerStr;
    rtl::add_finalizer(rtl::lineinfo_finalize);
    std::atexit(end_after_program);
}

} // namespace

// The module initializations of the main routine, in their fixed order.
// Called first thing by rtl_start_program, under the fault handler: a fault
// in any of them gets the fault report, as one in the main routine does.
extern "C" [[gnu::used]] void rtl_initialize_modules()
{
    // 1. Floating-point control settings, before the main routine's code.
    rtl::SysResetFPU();
    // 2. The program's own modules.
    rtl::initialize_program();
}

// std::exit from the program: its finalization first.
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    rtl::exit_by_program(status);
    __real_exit(status);
}

// A program whose modules need no initialization (the usual case) does not
// define its own.
[[gnu::weak]] void rtl::initialize_program() {}

extern "C" int __wrap_main(int argc, char** argv, char** envp)
{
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
