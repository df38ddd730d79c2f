// The run-time error stop and the exit sequence. iocheck and iocheck_at
// return when no error is pending; begin_halt and add_finalizer return;
// every other function here ends the process.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>

namespace rtl {

// Stops with the pending I/O error, if any, attributed to the caller.
[[gnu::noinline]] void iocheck() noexcept;

// Stops with the pending I/O error, if any. For statement helpers that check
// on behalf of their caller: `addr` and `frame` are the helper's own return
// address and frame (RTL_STOP_FRAME), so the stop is attributed to the
// location just after the call of the helper, in its caller.
void iocheck_at(const void* addr, const void* frame) noexcept;

// Run-time error stop attributed to the caller. Entered while a report is
// being written, it cuts that report where it stands and writes its own.
[[noreturn, gnu::noinline]] void handleerror(uint16_t code) noexcept;

// Run-time error stop with an explicit error address and error frame: the
// return address and the frame of a routine that is still running, which
// stops on behalf of the routine that `addr` lies in.
[[noreturn]] void runerror_at(uint16_t code, const void* addr, const void* frame) noexcept;

// The first half of Halt, for the fault handler, which writes its report in
// between: from here the process ends with `exit_code` and no error report. A
// stop's report that is being written is cut after its last complete line
// (the fault came while it was written), and an I/O error that its writes
// left pending goes with it.
void begin_halt(int32_t exit_code) noexcept;

// Ends the process with `exit_code` and no error report. The steps of the exit
// sequence that an earlier entry has begun (the flushes, the finalizations)
// are not run again.
[[noreturn]] void Halt(int32_t exit_code) noexcept;

// The normal end: the exit sequence with the current exit status.
[[noreturn]] void do_exit() noexcept;

// Error code of the stop (or of a fault), 0 when none.
extern uint16_t ErrorCode;

// A module finalization of the runtime. The exit sequence runs them after
// the program's own, in the reverse order of their registration.
using Finalizer = void (*)();
void add_finalizer(Finalizer f) noexcept;

// The program's module finalization, for a program whose modules need one
// (releasing its module-level arrays): runs first among the finalizations of
// the exit sequence, once. A program that does not define it gets one that
// does nothing.
void finalize_program();

// C's own streams (stdio, and std::cout, which writes through it) are
// flushed at every end: at the start of the exit sequence, before a stop's
// report, so that on a file shared with standard error the program's text
// comes first, and again after the program's finalization. The fault
// handler calls this before its report: the streams are flushed then when
// the fault came from outside the C library, and left alone for good when
// it came from inside (a stream may be halfway through a change there).
void settle_c_streams(bool fault_in_c_library) noexcept;

// Called by the runtime's entry first thing. A program linked without it
// (without --wrap=main) ends at its first stop or end with one line on
// standard error that names the fix, and status 1, instead of ending
// silently with its output lost.
void note_entry() noexcept;

} // namespace rtl
