// The run-time error stop and the exit sequence: error report on StdErr,
// flushes, module finalizations in reverse order, process exit.
#include "stop.h"

#include <unistd.h>

#include "backtrace.h"
#include "callsite.h"
#include "lineinfo.h"
#include "text.h"

namespace rtl {

uint16_t ErrorCode;

namespace {

const void* ErrorAddr;
const void* ErrorFrame;
int32_t ExitCode;

void write_error_report(TextRec& t)
{
    ShortString address;
    address.length = 0;
    append_hex16(address, reinterpret_cast<uint64_t>(ErrorAddr));

    write_text_shortstr(0, t, "Runtime error ");
    write_text_uint(0, t, ErrorCode);
    write_text_shortstr(0, t, " at ");
    write_text_shortstr(0, t, address.view());
    writeln_end(t);

    write_text_shortstr(0, t, BackTraceStrFunc(reinterpret_cast<CodePointer>(ErrorAddr)).view());
    writeln_end(t);
    dump_stack(t, ErrorFrame);
    writeln_end(t);
}

void flush_if_output(TextRec& t)
{
    if (t.mode == TextMode::output && InOutRes == 0 && t.flush != nullptr)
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
    // program's own first, then the line-information reader's. The channels
    // are not closed.
    finalize_program();
    lineinfo_finalize();

    _exit(exit_status_for(ExitCode));
}

} // namespace

int exit_status_for(int32_t status) { return status >= 0 && status <= 255 ? status : 255; }

[[gnu::noinline]] void iocheck()
{
    if (InOutRes != 0)
        iocheck_at(__builtin_return_address(0), RTL_CALLER_FRAME());
}

void iocheck_at(const void* addr, const void* frame)
{
    const uint16_t code = InOutRes;
    if (code == 0)
        return;
    InOutRes = 0;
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
