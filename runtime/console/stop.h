// The run-time error stop and the exit sequence. iocheck and iocheck_at
// return when no error is pending; every other function here ends the
// process.
#pragma once

#include <cstdint>

namespace rtl {

// Stops with the pending I/O error, if any, attributed to the caller.
[[gnu::noinline]] void iocheck();

// Stops with the pending I/O error, if any, attributed to `addr` in the
// routine whose frame is `frame`. For statement helpers that check on behalf
// of their caller.
void iocheck_at(const void* addr, const void* frame);

// Run-time error stop attributed to the caller.
[[noreturn, gnu::noinline]] void handleerror(uint16_t code);

// Run-time error stop with an explicit error address and error frame.
[[noreturn]] void runerror_at(uint16_t code, const void* addr, const void* frame);

// Ends the process with `status` and no error report.
[[noreturn]] void Halt(int32_t status);

// The normal end: the exit sequence with the current exit status.
[[noreturn]] void do_exit();

// Error code of the stop (or of a fault), 0 when none.
extern uint16_t ErrorCode;

// A module finalization of the runtime. The exit sequence runs them after
// the program's own, in the reverse order of their registration.
using Finalizer = void (*)();
void add_finalizer(Finalizer f);

// Supplied by each program: releases its module-level state. Runs first
// among the finalizations of the exit sequence.
void finalize_program();

} // namespace rtl
