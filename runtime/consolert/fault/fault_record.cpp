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

// The frame lines, those of inlined routines included, are at most as many
// as the record keeps frames.
void write_fault_report(const FaultRecord& r)
{
    write_report_line(StdOut, r.row.code, r.address);
    int room = RaiseMaxFrameCount;
    room -= write_backtrace_lines(StdOut, r.address, room);
    for (int32_t i = 0; i < r.frame_count && room > 0; ++i)
        room -= 1 + write_backtrace_lines(StdOut, r.frames[i], room - 1);
    write_report_end(StdOut);
}

void read_kind(FaultRecord& r, const FaultSource& s)
{
    CodeAddress address = r.address;
    const FaultKind kind = s.read_kind(s.context, address);
    r.row = fault_row(kind, s.fp_settings);
    r.address = address;
}

void read_frames(FaultRecord& r, const FaultSource& s) { s.read_frames(s.context, r); }

void run_step(void (*step)(FaultRecord&, const FaultSource&), FaultRecord& r, const FaultSource& s)
{
    if (s.cut_short != nullptr)
        s.cut_short(step, r, s);
    else
        step(r, s);
}

} // namespace

void make_fault_record(FaultRecord& record, const FaultSource& source)
{
    record.address = source.address;
    record.row = fault_row(source.kind, source.fp_settings);
    record.frame_count = 0;
    record.fp_settings = source.fp_settings;
    if (source.read_kind != nullptr)
        run_step(read_kind, record, source);
    run_step(read_frames, record, source);
}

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
