// The fault report, written once the faulting code has been left for the
// frame that guards the main routine.
#include <consolert/fault/fault_record.h>

#include <consolert/console/channel.h>
#include <consolert/console/report.h>
#include <consolert/console/stop.h>
#include <consolert/fault/fpu.h>

namespace rtl {

namespace {

// The settings after the unwind: the rows marked reset load the defaults;
// the others give back the faulting code's own.
void restore_fpu(const FaultRecord& r)
{
    SysResetFPU();
    if (r.row.reset)
        return;
    asm volatile("fldcw %0" : : "m"(r.x87_control));
    asm volatile("ldmxcsr %0" : : "m"(r.mxcsr));
}

void write_fault_report(const FaultRecord& r)
{
    write_report_line(StdOut, r.row.code, r.address);
    write_backtrace_line(StdOut, r.address);
    for (int32_t i = 0; i < r.frame_count; ++i)
        write_backtrace_line(StdOut, r.frames[i]);
    write_report_end(StdOut);
}

} // namespace

// The fault may have come while the stop's report was written: begin_halt
// cuts that report, so the story ends with this report and this code.
[[noreturn]] void end_with_fault(const FaultRecord& r)
{
    restore_fpu(r);
    begin_halt(r.row.code);
    write_fault_report(r);
    ErrorCode = r.row.code;
    Halt(r.row.code);
}

} // namespace rtl
