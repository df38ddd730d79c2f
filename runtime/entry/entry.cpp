// The process entry of every program on the console runtime, and the one
// place that wires the runtime's modules together. The program's `main` is
// its main routine; programs are linked with --wrap=main, so the C library's
// start-up calls __wrap_main here, which calls the module initializations
// and then the main routine, both under the fault handler.
#include <consolert/console/backtrace.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>
#include <consolert/entry/entry.h>
#include <consolert/fault/fpu.h>
#include <consolert/lineinfo/lineinfo.h>
#include <consolert/platform/platform.h>

extern "C" int __real_main();

// Runs the module initializations, then continues into the main routine
// (below, in assembly).
extern "C" int rtl_start_program();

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
    rtl::add_finalizer(rtl::lineinfo_finalize);
    // 4. The program's own modules.
    rtl::initialize_program();
}

// A program whose modules need no initialization (the usual case) does not
// define its own.
[[gnu::weak]] void rtl::initialize_program() {}

// rtl_start_program, the routine that the guarding frame calls: it calls
// rtl_initialize_modules, then jumps to the main routine, which so returns
// straight to the guarding frame and finds the frame register cleared, as
// if that frame had called it. Every frame walk of a stop or a fault in the
// main routine is therefore the same as without the initializations in
// between, and one in an initialization unwinds through this routine's
// unwind record (its only change to the stack is the room below).
#if defined(_WIN32)
// Windows x86-64: 32 bytes of room for the callee's register arguments and
// 8 for alignment. The nop keeps the return address off the epilogue (a
// return address at the start of an epilogue counts as in the epilogue, and
// the dispatcher does not unwind such a frame by its record). The assembler
// of this target keeps no stack of sections: the routine is put in .text,
// where the compiler's output of this file begins.
asm(R"(
        .text
        .globl  rtl_start_program
        .def    rtl_start_program; .scl 2; .type 32; .endef
        .seh_proc rtl_start_program
rtl_start_program:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        call    rtl_initialize_modules
        nop
        addq    $40, %rsp
        jmp     __real_main
        .seh_endproc
)");
#else
// Linux x86-64: 8 bytes of room keep the stack aligned for the call. The
// routine starts with endbr64 since it is called through a pointer (this
// object is marked fit for indirect-branch tracking by the compiler).
asm(R"(
        .pushsection .text
        .globl  rtl_start_program
        .hidden rtl_start_program
        .type   rtl_start_program, @function
rtl_start_program:
        .cfi_startproc
        endbr64
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        call    rtl_initialize_modules@PLT
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        jmp     __real_main@PLT
        .cfi_endproc
        .size   rtl_start_program, .-rtl_start_program
        .popsection
)");
#endif

extern "C" int __wrap_main(int, char**, char**)
{
    // Every frame of the program lies below this one.
    rtl::stack_top = __builtin_frame_address(0);
    rtl::platform::run_guarded(rtl_start_program);
}
