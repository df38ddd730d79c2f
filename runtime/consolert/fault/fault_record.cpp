// The fault record, made once from what the system handed over, and the
// fault report, written once the faulting code has been left for the frame
// that guards the main routine.
#include <consolert/fault/fault_record.h>

#include <consolert/console/channel.h>
#include <consolert/console/report.h>
#include <consolert/console/stop.h>

namespace rtl {

void make_fault_record(FaultRecord& record, const SystemFault& fault)
{
    record.address = fault.address;
    record.kind = fault_kind(fault);
    record.error_code = fault_error_code(record.kind, fault.status_flags);
    record.reset_fpu = fault_resets_fpu(record.kind);
    record.fp_settings = fault.regs.fp_settings;
    record.in_c_library = fault.in_c_library;
    record.main_thread = fault.main_thread;
    record.frame_count = 0;
    for (int32_t i = 0; i < fault.walked_count && record.frame_count < RaiseMaxFrameCount; ++i) {
        const WalkedFrame& f = fault.walked[i];
        if (record.frame_count == 0 && f.frame_register == 0)
            continue;
        record.frames[record.frame_count++] = f.return_address;
    }
}

// The settings after the unwind: the rows marked reset load the defaults;
// the others give back the faulting code's own. The fault may have come
// while the stop's report was written: begin_halt cuts that report, so the
// story ends with this report and this code. The channels of a thread other
// than the main one are not open.
[[noreturn]] void end_with_fault(const FaultRecord& r)
{
    SysResetFPU();
    if (!r.reset_fpu)
        processor::load_fp_settings(r.fp_settings);
    begin_halt(r.error_code);
    if (StdOut.mode != ChannelMode::output)
        text_init();
    settle_c_streams(r.in_c_library || !r.main_thread);
    write_report_line(StdOut, r.error_code, r.address);
    // The frame lines, those of inlined routines included, are at most as
    // many as the record keeps frames.
    int room = RaiseMaxFrameCount;
    room -= write_backtrace_lines(StdOut, r.address, room);
    for (int32_t i = 0; i < r.frame_count && room > 0; ++i)
        room -= 1 + write_backtrace_lines(StdOut, r.frames[i], room - 1);
    write_report_end(StdOut);
    ErrorCode = r.error_code;
    Halt(ErrorCode);
}

} // namespace rtl
