// The run-time error stop and the exit sequence. iocheck and iocheck_at
// return when no error is pending; begin_halt and add_finalizer return;
// every other function here ends the process.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>
#include <string_view>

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
// the program's own, in the reverse order of their registration. The table
// holds kMaxFinalizers: one more stops the program with one line on
// standard error and status 255, rather than leave a finalization out.
using Finalizer = void (*)();
inline constexpr int kMaxFinalizers = 16;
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

// Called by the runtime's entry when the process starts, before the
// program's own global constructors. A program linked without it (without
// --wrap=main) ends at its first stop or end with one line on standard
// error that names the fix, and status 1, instead of ending silently with
// its output lost.
void note_entry() noexcept;

// The end as C++ promises it. At a normal end (do_exit, Halt, main
// returning, std::exit) and at a run-time error stop, once the program's
// finalization has run, the process ends through C's exit: the program's
// static destructors and atexit handlers run in C++'s order, and may still
// write through the runtime; then end_after_program, which C's exit calls
// after them (the entry registers it before any global constructor runs),
// flushes the channels and runs the runtime's finalizations. A fault, an
// exception that nothing caught, an end from a thread other than the main
// one and an end while C's exit runs (a destructor that stops) end at once
// instead, without static destructors: the program's state is not one they
// can be trusted to run on.
void end_after_program() noexcept;

// std::exit(status) called by the program (the entry's __wrap_exit):
// returns when C's exit may go on, after the program's finalization.
void exit_by_program(int32_t status) noexcept;

// The end of an exception that nothing caught (or of std::terminate called
// without one): `what` (its type and message) on standard error in one
// line, after everything written before it, then the quick end with status
// kUncaughtStatus (or the code of a stop or fault already recorded, when
// the exception came from the program's finalization after it).
inline constexpr int32_t kUncaughtStatus = 255;
[[noreturn]] void end_uncaught(std::string_view what) noexcept;

} // namespace rtl
