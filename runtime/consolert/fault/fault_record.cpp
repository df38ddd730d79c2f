// The fault report, written once the faulting code has been left for the
// frame that guards the main routine.
#include <consolert/fault/fault_record.h>

#include <consolert/console/channel.h>
#include <consolert/console/report.h>
#include <consolert/console/stop.h>
#include <consolert/platform/platform.h>

namespace rtl {

namespace {

// The settings after the unwind: the rows marked reset load the defaults;
// the others give back the faulting code's own.
void restore_fpu(const FaultRecord& r)
{
    SysResetFPU();
    if (r.row.reset)
        return;
    processor::load_fp_settings(r.fp_settings);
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

bool add_fault_frame(FaultRecord& r, CodeAddress return_address, uint64_t frame_register)
{
    if (return_address == 0 || r.frame_count >= RaiseMaxFrameCount)
        return false;
    if (r.frame_count == 0 && frame_register == 0)
        return true;
    r.frames[r.frame_count] = return_address;
    ++r.frame_count;
    return r.frame_count < RaiseMaxFrameCount;
}

// The fault may have come while the stop's report was written: begin_halt
// cuts that report, so the story ends with this report and this code.
[[noreturn]] void end_with_fault(const FaultRecord& r)
{
    restore_fpu(r);
    begin_halt(r.row.code);
    settle_c_streams(platform::in_c_library(r.address));
    write_fault_report(r);
    ErrorCode = r.row.code;
    Halt(r.row.code);
}

} // namespace rtl
