// The run-time error stop and the exit sequence: error report on StdErr,
// flushes, module finalizations in reverse order, process exit.
#include "runtime/console/stop.h"

#include "runtime/base/caller_frame.h"
#include "runtime/console/backtrace.h"
#include "runtime/console/channel.h"
#include "runtime/console/report.h"
#include "runtime/platform/platform.h"

namespace rtl {

uint16_t ErrorCode;

namespace {

// Null until runerror_at sets it; exit_sequence takes null to mean that there is no error to
// report.
const void* ErrorAddr;
const void* ErrorFrame;
// Stays 0 unless Halt or runerror_at sets it, so a plain do_exit ends with status 0.
int32_t ExitCode;

constexpr int kMaxFinalizers = 4;
Finalizer Finalizers[kMaxFinalizers];
int FinalizerCount;

void run_finalizers()
{
    // The count drops before the call, so a finalizer that itself stops the program is not run
    // again when the exit sequence is re-entered.
    while (FinalizerCount > 0)
        Finalizers[--FinalizerCount]();
}

void write_error_report(Channel& t)
{
    const auto addr = reinterpret_cast<CodeAddress>(ErrorAddr);
    write_report_line(t, ErrorCode, addr);
    // The error address gets its own line first; dump_stack then adds the return addresses found
    // from ErrorFrame upward.
    write_backtrace_line(t, addr);
    dump_stack(t, ErrorFrame);
    write_report_end(t);
}

void flush_if_output(Channel& t)
{
    // A flush that leaves an error pending makes the remaining flushes skip.
    if (t.mode == ChannelMode::output && PendingIOError == 0 && t.flush != nullptr)
        t.flush(t);
}

[[noreturn]] void exit_sequence()
{
    if (ErrorAddr != nullptr)
        write_error_report(StdErr);

    flush_if_output(Output);
    flush_if_output(ErrOutput);
    flush_if_output(StdOut);
    flush_if_output(StdErr);

    // Finalizations in the reverse order of the initializations: the
    // program's own first, then the runtime's. The channels are not closed.
    finalize_program();
    run_finalizers();

    platform::exit_process(ExitCode);
}

} // namespace

void add_finalizer(Finalizer f)
{
    if (FinalizerCount < kMaxFinalizers)
        Finalizers[FinalizerCount++] = f;
}

[[gnu::noinline]] void iocheck()
{
    // Must stay out of line: the return address and frame read here have to be those of the
    // routine being checked.
    if (PendingIOError != 0)
        iocheck_at(__builtin_return_address(0), RTL_CALLER_FRAME());
}

void iocheck_at(const void* addr, const void* frame)
{
    const uint16_t code = PendingIOError;
    if (code == 0)
        return;
    // Cleared before the stop, because flush_if_output skips every channel while an error is
    // pending and buffered output would be lost.
    PendingIOError = 0;
    runerror_at(code, addr, frame);
}

[[noreturn, gnu::noinline]] void handleerror(uint16_t code)
{
    runerror_at(code, __builtin_return_address(0), RTL_CALLER_FRAME());
}

[[noreturn]] void runerror_at(uint16_t code, const void* addr, const void* frame)
{
    ErrorCode = code;
    ErrorAddr = addr;
    ErrorFrame = frame;
    // The error code is also the exit status: error 201 ends the process with 201.
    ExitCode = code;
    exit_sequence();
}

[[noreturn]] void Halt(int32_t status)
{
    ExitCode = status;
    exit_sequence();
}

[[noreturn]] void do_exit() { exit_sequence(); }

} // namespace rtl
